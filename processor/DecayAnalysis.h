#pragma once

// Reverberation measured from an impulse response, as acoustics measures a
// room: Schroeder's backward-integrated energy decay curve, T30 (the line
// fitted from -5 to -35 dB, extended to 60 dB), early decay time (0 to
// -10 dB), octave bands from 125 Hz to 8 kHz, and the first arrival.
// Plain C++: the tail readout, the render tool and the tests share it.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace ravlund::decay
{

inline constexpr std::array<double, 7> kOctaveCentres = { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

// Energy per sample of a stereo response: the channels' energies summed.
std::vector<double> energyOf (const float* left, const float* right, std::size_t length);

// Schroeder's curve in dB below the response's total energy, one value per
// sample. Integration stops where the response meets its noise floor (the
// mean energy of its last tenth), so the floor does not bend the curve.
struct DecayCurve
{
    std::vector<double> db; // falls from 0; -inf once the integration has ended
    double sampleRate = 48000.0;

    // The decay falls 35 dB, with 10 dB to spare above the noise floor,
    // within the rendered length; without that a T30 means nothing.
    bool reaches35 = false;

    double seconds (std::size_t index) const { return static_cast<double> (index) / sampleRate; }
};

DecayCurve decayCurve (const std::vector<double>& energy, double sampleRate);

// The same into an existing curve: allocates nothing once `into.db` has room
// for `length` values (the tail readout reuses one curve).
void decayCurve (const double* energy, std::size_t length, double sampleRate, DecayCurve& into);

// -60 / slope of the least-squares line through the curve where it lies
// between fromDb and toDb; nothing if it never gets there.
std::optional<double> decayTime (const DecayCurve& curve, double fromDb, double toDb);

// T30: -5 to -35 dB; nothing when the decay does not reach -35 dB.
std::optional<double> t30 (const DecayCurve& curve);

// Early decay time: 0 to -10 dB.
std::optional<double> edt (const DecayCurve& curve);

// Energy per sample of the response in one octave band (fourth-order
// Butterworth high- and low-pass at centre / sqrt 2 and centre * sqrt 2,
// run backwards in time so their ringing does not add to the decay).
// Empty when the band's top is not below 0.45 times the sample rate.
std::vector<double> octaveBandEnergy (const float* left, const float* right, std::size_t length, double sampleRate, double centre);

// The first sample whose energy is within 40 dB of the response's peak.
struct FirstArrival
{
    double seconds = 0.0;
    double levelDb = -300.0; // energy of that sample, dB re full scale
};

std::optional<FirstArrival> firstArrival (const std::vector<double>& energy, double sampleRate);

// Everything above, for one stereo response.
struct Measurement
{
    DecayCurve broadband;
    std::array<DecayCurve, kOctaveCentres.size()> bands;
    std::optional<double> t30, edt;
    std::array<std::optional<double>, kOctaveCentres.size()> bandT30;
    std::optional<FirstArrival> first;
};

Measurement measure (const float* left, const float* right, std::size_t length, double sampleRate);

} // namespace ravlund::decay
