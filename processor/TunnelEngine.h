#pragma once

#include "Params.h"
#include "dsp/DelayLine.h"
#include "dsp/Filters.h"
#include "dsp/Lanes.h"
#include "dsp/Smoother.h"

#include <cstdint>

namespace ravlund
{

// The tunnel: the input is split at 150 Hz, the low band stays dry and mono,
// the high band enters four resonant, damped pipes that feed each other
// through a Householder matrix. Their taps form the wet pair, which gets a
// delayed 300-800 Hz band, optional saturation and input-keyed ducking before
// dry, low and wet are mixed, scaled and soft-limited.
//
// The four pipes run as the four lanes of one vector, and so do the left and
// right halves of the crossover and band filters; each lane computes what
// the one-pipe-at-a-time form computes, in the same order.
//
// Once the input has been exactly silent for longer than the longest tail
// and everything left in the tunnel lies below -150 dBFS, the engine clears
// its memory to exact zeros and rests: the output is exact silence, and only
// the glides and followers keep moving, until a sample that is not silent
// arrives. The decision is counted in samples, whatever the block sizes.
//
// Plain audio-thread state. prepare() allocates; process() does not.
struct TunnelEngine
{
    // The longest ring-out: 60 dB over at most 3.3 s, plus the longest delays.
    static constexpr double kTailSeconds = 4.0;

    float sampleRate = 48000.0f;
    Params params;

    PipeBank pipes;                        // lane i: pipe i, in kTubeRatio order
    DelayLine preDelayL, preDelayR;
    DelayLine sirapDelayL, sirapDelayR;

    SvfLanes split0, split1;               // the 150 Hz stages: lane 0 mono low-pass, lanes 1 and 2 left and right high-pass
    SvfLanes lo300, lo800;                 // lanes 0 and 1: wet left and right
    SvfLanes resonance;
    DcBlockerLanes pipeBlockers;
    OnePoleLanes damping;
    Lanes feedbackGain = 0.0f;
    DcBlocker rostBlockL, rostBlockR;

    SmootherLanes glides;                  // lengd, skarv, sirap, rost
    SmootherLanes gains;                   // dry, wet, level (lane 3 unused)

    float diameterNow = Params{}.diameter;
    float kondensNow = Params{}.kondens;

    float duckEnv = 0.0f, duckRelease = 0.0f;
    float duckGain = 1.0f, duckAttack = 0.0f;
    float wetMeter = 0.0f, inputMeter = 0.0f, meterDecay = 0.0f;

    // Resting is on unless a test compares against the full computation.
    bool restingAllowed = true;

    // The tunnel's per-sample code is built twice: for the x86-64 baseline
    // (SSE2) and for processors with AVX2 and FMA, where the same lanes run
    // about a sixth faster, mostly from fused multiply-adds (which round once,
    // so the paths differ far below hearing). prepare() picks the wider one
    // where the processor has it; tests force either.
    enum class CodePath
    {
        automatic,
        baseline,
        wide
    };
    CodePath codePath = CodePath::automatic;
    static bool wideAvailable() noexcept;

    // Sizes the buffers for the rate, designs the fixed filters, puts every
    // glide on its target and clears all signal memory.
    void prepare (double newSampleRate, const Params& snapshot);

    // Silence in every delay line, filter and follower; buffers and glides
    // stay as they are. Allocates nothing.
    void clearSignal() noexcept;

    // Every glide put on these settings at once, the tunnel designed for
    // them; the signal stays as it is. Allocates nothing.
    void startAt (const Params& snapshot) noexcept;

    // Runs the tunnel in place over one block; left and right are distinct
    // arrays of numSamples each. Does nothing before the first prepare().
    void process (float* left, float* right, int numSamples, const Params& snapshot) noexcept;

    // True while the tunnel is silent and skips its per-sample work.
    bool isResting() const noexcept { return resting; }

    // What the tail readout measures: the wet pair (before saturation,
    // ducking and the mix) ringing from a unit impulse on both inputs, at
    // these settings with every glide settled, from silence. The same stages
    // as process() run it; after prepare() nothing here allocates.
    void startImpulse (const Params& snapshot) noexcept;
    void ringOn (float* wetLeft, float* wetRight, int numSamples) noexcept;

private:
    struct Stretch;
    struct Bands
    {
        float low, hiL, hiR;
    };

    // The chain's stages, in its order (see TunnelEngine.cpp).
    Bands crossover (float inL, float inR) noexcept;
    struct Delays;
    static void setDelays (Delays& d, float lengdMs, float skarv, float sirapMs, float fs, Lanes ratios) noexcept;
    void stereoSplit (Stretch& stretch, int count) noexcept;
    struct Walls;
    Lanes tunnelStep (Walls& walls, float pL, float pR, Lanes tap) noexcept;
    void tunnel (Stretch& stretch, int count) noexcept;
    void bandDelay (Stretch& stretch, int count) noexcept;
    template <int TanhWidth>
    void saturate (Stretch& stretch, int count) noexcept;
    void finishOutput (Stretch& stretch, int count, float vakuum, bool gainsSettled, float* left, float* right) noexcept;

    void setTargets (const Params& snapshot) noexcept;
    void settleOn (const Params& snapshot) noexcept;   // every glide on its target, the tunnel designed for it
    void updateTunnel (float lengdMs, float diameterHz, float kondens) noexcept;
    template <int TanhWidth>   // the saturation's tanh: values per step, two (SSE2) or four (AVX2)
    int runActive (float* left, float* right, int start, int end, float vakuum) noexcept;
    int runActiveBaseline (float* left, float* right, int start, int end, float vakuum) noexcept;
    int runActiveWide (float* left, float* right, int start, int end, float vakuum) noexcept;
    int runResting (float* left, float* right, int start, int end, float vakuum) noexcept;
    bool tunnelIsQuiet() const noexcept;
    void clearTunnel() noexcept;
    void updateSaturation (float rho) noexcept;

    // The inputs of the last tunnel refresh; the same inputs give the same result.
    std::uint32_t refreshedBits[3] {};
    bool refreshed = false;

    float meterDecaySlice = 0.0f;   // meterDecay over a whole slice, for the meters while resting

    // Output gain and detector release for the values they were computed for.
    float levelFor = 1000.0f, levelGain = 1.0f, releaseFor = -1.0f;

    // Saturation constants for the amount they were computed for.
    float rostFor = -1.0f, rostDrive = 1.0f, rostBias = 0.0f, rostT0 = 0.0f, rostNorm = 1.0f;

    std::int64_t silentRun = 0;     // input samples in a row that were exactly silent
    std::int64_t restAfter = 0;     // silence needed before resting
    bool resting = false;
    bool useWide = false;
    bool rostFrozen = false;        // the saturation blockers keep a stale state while resting
    bool impulseDue = false;        // startImpulse(): the next sample ringOn() runs is the impulse
};

} // namespace ravlund
