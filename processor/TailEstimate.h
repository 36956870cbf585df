#pragma once

// The tail readout: how long the tunnel really rings, as a listener would
// measure it on the wet signal.

#include "DecayAnalysis.h"
#include "TunnelEngine.h"

#include <atomic>
#include <vector>

namespace ravlund
{

// Broadband T30 in seconds of the wet impulse response at these settings.
// decayTime() is only the target the feedback gains are designed for; every
// pass through a pipe also loses energy in the DC blocker, the damping
// low-pass and the resonance blend (only the resonant band passes at unity),
// and how much depends on where the network's modes fall. So this rings the
// engine's own tunnel (TunnelEngine::ringOn, the stages process() runs) from
// a unit impulse until its energy has fallen 60 dB, and measures the result
// with Schroeder's curve. "skarv" counts as much as the walls: the two
// sides' pre-delays decide which of the network's modes ring.
//
// The constructor prepares the tunnel and sizes every buffer for the
// longest tail at its rate; estimate() allocates nothing. A few
// milliseconds at 48 kHz, four times that at 192 kHz: not for a paint, nor
// for the audio thread.
class TailEstimator
{
public:
    // The rate matters: where the network's modes fall moves with it, and
    // one fixed rate missed the host rate's figure by up to 0.23 s for the
    // factory programs at 192 kHz. This one stands in while none is known.
    static constexpr float kFallbackRate = 48000.0f;

    // Rates above this are no host's; a rate that is not a positive finite
    // number up to it gets the fallback (the buffers grow with the rate).
    static constexpr float kHighestRate = 768000.0f;
    static float usableRate (float requested) noexcept;

    explicit TailEstimator (float sampleRate = kFallbackRate);

    // Seconds. A setting that is not a finite number counts as its default,
    // so whatever a host sends gives a figure. A set `cancel` ends the run
    // early, and sets `cutShort`; the result is then meaningless.
    float estimate (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs,
                    const std::atomic<bool>* cancel = nullptr, bool* cutShort = nullptr);

    float sampleRate() const noexcept { return fs; }

private:
    float fs;
    TunnelEngine tunnel;
    std::vector<float> left, right;   // one energy window of the wet pair
    std::vector<double> energy;
    decay::DecayCurve curve;
};

// One estimate at the given rate, for tools that measure at the host's rate.
// Allocates; the editor keeps a TailEstimator instead.
float estimatedDecayTime (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs, float sampleRate);

} // namespace ravlund
