#include "TailEstimate.h"

#include "DecayAnalysis.h"
#include "TunnelCoefficients.h"
#include "dsp/DelayLine.h"
#include "dsp/Filters.h"
#include "dsp/Householder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ravlund
{

namespace
{
    // The pipe wall and input split as the engine builds them.
    constexpr float kSplitHz = 150.0f;
    constexpr float kButterworthK = 1.4142135f;
    constexpr float kBlockerHz = 80.0f;
    constexpr float kResonanceK = 0.25f;
    constexpr float kResonanceBlend = 0.3f;

    constexpr double kLongest = 4.0;        // seconds: the tail the plug-in reports
    constexpr double kWindow = 0.01;        // seconds per energy window
    constexpr double kStopBelowPeak = 1.0e-6; // 60 dB: enough below the peak for a clean T30
} // namespace

TailEstimator::TailEstimator (float sampleRate) : fs (sampleRate > 0.0f ? sampleRate : kFallbackRate)
{
    // Every line at its largest: the longest pre-delays, the longest band
    // delay, the longest tunnel.
    sides[0].setMaxDelay (13.0f * 0.001f * fs + 2.0f);
    sides[1].setMaxDelay (19.0f * 0.001f * fs + 2.0f);
    for (auto& line : sirapLines)
        line.setMaxDelay (40.0f * 0.001f * fs + 2.0f);
    for (std::size_t i = 0; i < 4; ++i)
        pipes[i].setMaxDelay (std::max (kTubeRatio[i] * 85.0f * 0.001f * fs, 2.0f) + 2.0f);

    const auto longest = static_cast<std::size_t> (kLongest * fs);
    energy.reserve (longest);
    curve.db.reserve (longest);
}

float TailEstimator::estimate (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs,
                               const std::atomic<bool>* cancel)
{
    const float lengd = std::clamp (lengdMs, 5.0f, 85.0f);

    for (auto& stage : split)
    {
        stage.setup (std::min (kSplitHz, 0.45f * fs), kButterworthK, fs);
        stage.reset();
    }

    // The stereo split: left enters up to 13 ms late, right up to 19 ms. The
    // two sides excite different modes of the network, so this changes the
    // decay as much as the walls do.
    const float s = std::clamp (skarv, 0.0f, 1.0f);
    const float preDelay[2] = { std::max (13.0f * s * 0.001f * fs, 1.0f), std::max (19.0f * s * 0.001f * fs, 1.0f) };
    for (auto& line : sides)
        line.clear();

    // "Sirap": the wet 300-800 Hz band leaves later than the rest. The
    // resonance often sits in that band, so the slowest part of the decay
    // moves later and the curve bends.
    const float sirap = std::clamp (sirapMs, 0.0f, 40.0f);
    const float sirapSamples = std::max (sirap * 0.001f * fs, 1.0f);
    for (std::size_t c = 0; c < 2; ++c)
    {
        lo300[c].setup (std::min (300.0f, 0.45f * fs), kButterworthK, fs);
        lo800[c].setup (std::min (800.0f, 0.45f * fs), kButterworthK, fs);
        lo300[c].reset();
        lo800[c].reset();
        sirapLines[c].clear();
    }

    std::array<float, 4> gain {}, delay {};

    const float decay = decayTime (lengd, kondens);
    for (std::size_t i = 0; i < 4; ++i)
    {
        delay[i] = std::max (kTubeRatio[i] * lengd * 0.001f * fs, 2.0f);
        pipes[i].clear();
        blockers[i].setup (kBlockerHz, fs);
        blockers[i].reset();
        damping[i].setup (dampingFrequency (kondens, fs), fs);
        damping[i].reset();
        resonance[i].setup (resonanceFrequency (diameterHz, fs), kResonanceK, fs);
        resonance[i].reset();
        gain[i] = pipeFeedbackGain (lengd, kTubeRatio[i], decay);
    }

    const auto window = std::max<std::size_t> (1, static_cast<std::size_t> (kWindow * fs));
    const auto longest = std::min (static_cast<std::size_t> (kLongest * fs), energy.capacity());
    energy.clear();

    double peakWindow = 0.0, windowSum = 0.0;

    for (std::size_t n = 0; n < longest; ++n)
    {
        // A unit impulse on both sides: its high band, after each side's
        // pre-delay, into pipes 0 and 2 (left) and 1 and 3 (right).
        const float x = n == 0 ? 1.0f : 0.0f;
        const float high = split[1].tick (split[0].tick (x).high).high;
        float side[2];
        for (std::size_t c = 0; c < 2; ++c)
        {
            sides[c].write (high);
            side[c] = sides[c].read (preDelay[c]);
        }

        float tap[4], out[4];
        for (std::size_t i = 0; i < 4; ++i)
        {
            tap[i] = pipes[i].read (delay[i]);
            const float z = damping[i].tick (blockers[i].tick (tap[i]));
            const float b = resonance[i].tick (z).band;
            out[i] = (kResonanceBlend * kResonanceK * b + (1.0f - kResonanceBlend) * z) * gain[i];
        }
        householderReflect (out);
        for (std::size_t i = 0; i < 4; ++i)
            pipes[i].write (out[i] + 0.5f * side[i % 2]);

        double e = 0.0;
        for (std::size_t c = 0; c < 2; ++c)
        {
            const float w = 0.8f * (tap[c] + tap[c + 2]);
            const float low = lo300[c].tick (w).low;
            const float rest = w - low;
            float mid = lo800[c].tick (rest).low;
            const float top = rest - mid;
            sirapLines[c].write (mid);
            if (sirap >= 0.02f)
                mid = sirapLines[c].read (sirapSamples);
            const double sample = low + mid + top;
            e += sample * sample;
        }
        energy.push_back (e);

        windowSum += energy.back();
        if ((n + 1) % window == 0)
        {
            if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
                return decay;
            peakWindow = std::max (peakWindow, windowSum);
            if (windowSum < peakWindow * kStopBelowPeak)
                break;
            windowSum = 0.0;
        }
    }

    decay::decayCurve (energy.data(), energy.size(), fs, curve);
    const auto t30 = decay::t30 (curve);
    return t30 ? static_cast<float> (*t30) : decay;
}

float estimatedDecayTime (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs, float sampleRate)
{
    return TailEstimator (sampleRate).estimate (lengdMs, diameterHz, kondens, skarv, sirapMs);
}

} // namespace ravlund
