#pragma once

#include "processor/Params.h"
#include "processor/dsp/DelayLine.h"
#include "processor/dsp/Filters.h"
#include "processor/dsp/Smoother.h"

#include <array>

namespace ravlund::reference
{

// The tunnel as it was first written, one sample and one pipe at a time,
// kept unchanged as the yardstick for the engine that ships: the equivalence
// tests run both on the same signal and compare every sample.
//
// The tunnel: the input is split at 150 Hz, the low band stays dry and mono,
// the high band enters four resonant, damped pipes that feed each other
// through a Householder matrix. Their taps form the wet pair, which gets a
// delayed 300-800 Hz band, optional saturation and input-keyed ducking before
// dry, low and wet are mixed, scaled and soft-limited.
//
// Plain audio-thread state. prepare() allocates; process() does not.
struct ReferenceTunnelEngine
{
    float sampleRate = 48000.0f;
    Params params;

    std::array<DelayLine, 4> pipes;
    DelayLine preDelayL, preDelayR;
    DelayLine sirapDelayL, sirapDelayR;

    std::array<Svf, 2> monoLow;
    std::array<Svf, 2> highL, highR;
    Svf lo300L, lo300R;
    Svf lo800L, lo800R;
    std::array<Svf, 4> resonance;
    std::array<DcBlocker, 4> pipeBlockers;
    DcBlocker rostBlockL, rostBlockR;
    std::array<OnePole, 4> damping;
    std::array<float, 4> feedbackGain {};

    Smoother lengdS, skarvS, sirapS, rostS, dryS, wetS, levelS;

    float diameterNow = Params{}.diameter;
    float kondensNow = Params{}.kondens;

    float duckEnv = 0.0f, duckRelease = 0.0f;
    float duckGain = 1.0f, duckAttack = 0.0f;
    float wetMeter = 0.0f, inputMeter = 0.0f, meterDecay = 0.0f;

    // Sizes the buffers for the rate, designs the fixed filters, puts every
    // glide on its target and clears all signal memory.
    void prepare (double newSampleRate, const Params& snapshot);

    // Silence in every delay line, filter and follower; buffers and glides
    // stay as they are. Allocates nothing.
    void clearSignal() noexcept;

    // Runs the tunnel in place over one block; left and right are distinct
    // arrays of numSamples each. Does nothing before the first prepare().
    void process (float* left, float* right, int numSamples, const Params& snapshot) noexcept;

private:
    void setTargets (const Params& snapshot) noexcept;
    void updateTunnel (float lengdMs, float diameterHz, float kondens) noexcept;
};

} // namespace ravlund::reference
