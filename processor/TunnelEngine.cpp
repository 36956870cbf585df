#include "TunnelEngine.h"

#include "TunnelCoefficients.h"
#include "dsp/FastTanh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace ravlund
{

namespace
{
    constexpr float kButterworthK = 1.4142135f;   // sqrt 2: maximally flat sections
    constexpr float kResonanceK = 0.25f;          // Q of 4 for the pipe resonance
    constexpr int kSliceLength = 32;              // tunnel coefficients refresh period
    constexpr float kSliceGlide = 0.85f;          // diameter/kondens keep 85 % of the gap per slice

    // Input ceiling, +120 dBFS: far above any real signal, far below where
    // the filters' intermediate sums would overflow.
    constexpr float kInputCeiling = 1.0e6f;

    // Largest float below 1: tanh saturates to exactly 1 in single precision,
    // so the limiter is capped here to stay strictly below full scale.
    constexpr float kBelowFullScale = 0.99999994f;

    // NaN or Inf from the host is taken as silence and absurd levels are
    // held at the ceiling, so nothing non-finite can ever lodge in the
    // feedback network, the filters or the followers.
    float sanitise (float x) noexcept
    {
        if (std::abs (x) <= kInputCeiling)
            return x;
        return std::isfinite (x) ? std::copysign (kInputCeiling, x) : 0.0f;
    }

    struct MixGains
    {
        float dry, wet;
    };

    // Dry/wet crossfade that keeps both paths at full gain in the middle.
    MixGains mixLaw (float m) noexcept
    {
        if (m < 0.0f)
            return { 1.0f, 0.0f };
        if (m > 1.0f)
            return { 0.0f, 1.0f };
        return { std::min (2.0f * (1.0f - m), 1.0f), std::min (2.0f * m, 1.0f) };
    }

    // Soft knee above 0.9 that approaches full scale without reaching it.
    float limit (float x) noexcept
    {
        const float a = std::abs (x);
        if (a <= 0.9f)
            return x;
        const float bent = std::min (0.9f + 0.1f * fastTanh ((a - 0.9f) / 0.1f), kBelowFullScale);
        return std::copysign (bent, x);
    }

    // Below this every sample left in the tunnel is under -150 dBFS.
    constexpr float kQuietLevel = 3.1622776e-8f;

    // While silence goes on, the tunnel is checked for quiet this often.
    constexpr int kQuietCheckPeriod = 4096;

    constexpr float kRostThreshold = 0.001f;   // saturation amounts at or below this leave the signal untouched

    float maxAbs (const float* x, std::size_t n) noexcept
    {
        float m = 0.0f;
        for (std::size_t i = 0; i < n; ++i)
            m = std::max (m, std::abs (x[i]));
        return m;
    }

    float maxAbs (Lanes v) noexcept { return stdx::hmax (stdx::abs (v)); }

    std::uint32_t bitsOf (float x) noexcept { return std::bit_cast<std::uint32_t> (x); }

    // Exactly zero, either sign.
    bool isZero (float x) noexcept { return ! (std::abs (x) > 0.0f); }

    // An input sample that the chain takes as silence (NaN and Inf included).
    bool isSilent (float x) noexcept { return isZero (sanitise (x)); }

    // Where the first sample from `n` on lies that the chain would not take
    // as silence, or `end`. Resting instances scan every block with it, so
    // it looks at eight frames per step with compares that vectorise; the
    // compares flush subnormals the way isSilent() does.
    int firstSound (const float* left, const float* right, int n, int end) noexcept
    {
        constexpr int kStep = 8;
        const auto sounds = [] (float x) { return static_cast<int> (std::abs (x) > 0.0f && std::abs (x) <= std::numeric_limits<float>::max()); };
        for (; n + kStep <= end; n += kStep)
        {
            int any = 0;
            for (int i = 0; i < kStep; ++i)
                any |= sounds (left[n + i]) | sounds (right[n + i]);
            if (any)
                break;
        }
        while (n < end && isSilent (left[n]) && isSilent (right[n]))
            ++n;
        return n;
    }

    // The ducking gain's goal for the detected level: full depth from -12 dB.
    float duckTargetFor (float env, float vakuum) noexcept
    {
        return 1.0f - std::sqrt (std::min (4.0f * env, 1.0f)) * vakuum;
    }
}

void TunnelEngine::setTargets (const Params& snapshot) noexcept
{
    const MixGains mix = mixLaw (snapshot.blandning);
    glides.target = makeLanes (std::clamp (snapshot.lengd, 5.0f, 85.0f), std::clamp (snapshot.skarv, 0.0f, 1.0f),
                               std::clamp (snapshot.sirap, 0.0f, 40.0f), std::clamp (snapshot.rost, 0.0f, 1.0f));
    // pow and exp only when their inputs move: short blocks would pay them every time.
    const float niva = std::clamp (snapshot.niva, -24.0f, 6.0f);
    if (bitsOf (niva) != bitsOf (levelFor))
    {
        levelFor = niva;
        levelGain = std::pow (10.0f, niva / 20.0f);
    }
    gains.target = makeLanes (mix.dry, mix.wet, levelGain, 0.0f);
}

void TunnelEngine::updateTunnel (float lengdMs, float diameterHz, float kondens) noexcept
{
    // Within a slice the inputs are often exactly those of the last refresh
    // (settings at rest), and then so is every coefficient.
    const std::uint32_t bits[3] = { bitsOf (lengdMs), bitsOf (diameterHz), bitsOf (kondens) };
    if (refreshed && bits[0] == refreshedBits[0] && bits[1] == refreshedBits[1] && bits[2] == refreshedBits[2])
        return;
    std::copy (std::begin (bits), std::end (bits), std::begin (refreshedBits));
    refreshed = true;

    damping.coef = OnePole::coefficientFor (dampingFrequency (kondens, sampleRate), sampleRate);

    Svf design;
    design.setup (resonanceFrequency (diameterHz, sampleRate), kResonanceK, sampleRate);
    resonance.setCoefficients (design);

    const float decay = decayTime (lengdMs, kondens);
    feedbackGain = makeLanes (pipeFeedbackGain (lengdMs, kTubeRatio[0], decay), pipeFeedbackGain (lengdMs, kTubeRatio[1], decay),
                              pipeFeedbackGain (lengdMs, kTubeRatio[2], decay), pipeFeedbackGain (lengdMs, kTubeRatio[3], decay));
}

void TunnelEngine::updateSaturation (float rho) noexcept
{
    if (bitsOf (rho) == bitsOf (rostFor))
        return;
    rostFor = rho;
    rostDrive = 1.0f + 7.0f * rho;
    rostBias = 0.25f * rho;
    rostT0 = fastTanh (rostBias * rostDrive);
    rostNorm = 1.0f / ((1.0f - rostT0 * rostT0) * rostDrive);
}

void TunnelEngine::prepare (double newSampleRate, const Params& snapshot)
{
    params = snapshot;
    setTargets (snapshot);

    sampleRate = static_cast<float> (newSampleRate);
    const float fs = sampleRate;

    // Longest pipe: 85 ms times 43/29. Split pre-delay up to 19 ms, band delay up to 40 ms.
    pipes.setMaxDelay (0.1260345f * fs);
    // The split and band delays take a stretch in before it is read: room for it too.
    preDelayL.setMaxDelay (0.019f * fs + kSliceLength);
    preDelayR.setMaxDelay (0.019f * fs + kSliceLength);
    sirapDelayL.setMaxDelay (0.04f * fs + kSliceLength);
    sirapDelayR.setMaxDelay (0.04f * fs + kSliceLength);

    Svf f150, f300, f800;
    f150.setup (std::min (150.0f, 0.45f * fs), kButterworthK, fs);
    f300.setup (std::min (300.0f, 0.45f * fs), kButterworthK, fs);
    f800.setup (std::min (800.0f, 0.45f * fs), kButterworthK, fs);
    split0.setCoefficients (f150);
    split1.setCoefficients (f150);
    lo300.setCoefficients (f300);
    lo800.setCoefficients (f800);

    rostBlockL.setup (20.0f, fs);
    rostBlockR.setup (20.0f, fs);
    DcBlocker blocker80;
    blocker80.setup (80.0f, fs);
    pipeBlockers.R = blocker80.R;

    Smoother fast, slow;
    fast.setup (0.025f, fs);
    slow.setup (0.04f, fs);
    glides.coef = makeLanes (fast.coef, fast.coef, slow.coef, fast.coef);
    gains.coef = fast.coef;

    settleOn (snapshot);
    rostFor = -1.0f;

    releaseFor = -1.0f;   // the release depends on the rate too
    duckAttack = std::exp (-1.0f / (0.0003f * fs));
    meterDecay = std::exp (-1.0f / (0.15f * fs));
    meterDecaySlice = std::pow (meterDecay, static_cast<float> (kSliceLength));
    restAfter = static_cast<std::int64_t> (std::ceil (kTailSeconds * newSampleRate));
    useWide = codePath == CodePath::wide ? wideAvailable() : codePath == CodePath::automatic && wideAvailable();

    // prepare() always leaves silence behind, whatever ran before.
    clearSignal();
}

void TunnelEngine::clearTunnel() noexcept
{
    // Only the contents: the write positions go on as if the silence had
    // been computed, since they set how the interpolated reads round.
    std::fill (pipes.buffer.begin(), pipes.buffer.end(), 0.0f);
    for (auto* line : { &preDelayL, &preDelayR, &sirapDelayL, &sirapDelayR })
        std::fill (line->buffer.begin(), line->buffer.end(), 0.0f);

    for (auto* f : { &split0, &split1, &lo300, &lo800, &resonance })
        f->reset();
    pipeBlockers.x1 = 0.0f;
    pipeBlockers.y1 = 0.0f;
    damping.z = 0.0f;
}

void TunnelEngine::clearSignal() noexcept
{
    clearTunnel();
    pipes.writeIndex = 0;
    for (auto* line : { &preDelayL, &preDelayR, &sirapDelayL, &sirapDelayR })
        line->writeIndex = 0;
    rostBlockL.reset();
    rostBlockR.reset();

    duckEnv = 0.0f;
    wetMeter = 0.0f;
    inputMeter = 0.0f;
    duckGain = 1.0f;

    silentRun = 0;
    resting = false;
    rostFrozen = false;
}

bool TunnelEngine::tunnelIsQuiet() const noexcept
{
    float m = maxAbs (pipes.buffer.data(), pipes.buffer.size());
    for (const auto* line : { &preDelayL, &preDelayR, &sirapDelayL, &sirapDelayR })
        m = std::max (m, maxAbs (line->buffer.data(), line->buffer.size()));
    for (const auto* f : { &split0, &split1, &lo300, &lo800, &resonance })
        m = std::max ({ m, maxAbs (f->ic1eq), maxAbs (f->ic2eq) });
    m = std::max ({ m, maxAbs (pipeBlockers.x1), maxAbs (pipeBlockers.y1), maxAbs (damping.z) });

    // With the saturation off its blockers hold their last state untouched;
    // it plays no part until the saturation comes back (see runResting).
    if (! rostFrozen)
        m = std::max ({ m, std::abs (rostBlockL.x1), std::abs (rostBlockL.y1), std::abs (rostBlockR.x1), std::abs (rostBlockR.y1) });

    return m < kQuietLevel;
}

void TunnelEngine::process (float* left, float* right, int numSamples, const Params& snapshot) noexcept
{
    if (numSamples <= 0)
        return;

    params = snapshot;

    if (pipes.empty())   // not prepared yet
        return;

    setTargets (snapshot);

    // The detector falls by e^3 (about 26 dB) over the intake time.
    const float insugSeconds = std::clamp (snapshot.insug, 5.0f, 2000.0f) * 0.001f;
    if (bitsOf (insugSeconds) != bitsOf (releaseFor))
    {
        releaseFor = insugSeconds;
        duckRelease = std::exp (-3.0f / (insugSeconds * sampleRate));
    }

    const float vakuum = std::clamp (snapshot.vakuum, 0.0f, 1.0f);
    const auto runStretch = [&] (int from, int to)
    {
        for (int n = from; n < to;)
            n = resting ? runResting (left, right, n, to, vakuum)
                        : useWide ? runActiveWide (left, right, n, to, vakuum)
                                  : runActiveBaseline (left, right, n, to, vakuum);
    };

    int sliceStart = 0;

    // Resting with every glide on its target, the slices' steps change
    // nothing: silence is skipped up to the first sound at once, and the
    // slice that sound falls in is finished from there.
    if (resting && glides.settled() && gains.settled() && bitsOf (diameterNow) == bitsOf (snapshot.diameter)
        && bitsOf (kondensNow) == bitsOf (snapshot.kondens))
    {
        const int sound = runResting (left, right, 0, numSamples, vakuum);
        sliceStart = std::min ((sound / kSliceLength + 1) * kSliceLength, numSamples);
        runStretch (sound, sliceStart);
    }

    for (; sliceStart < numSamples; sliceStart += kSliceLength)
    {
        diameterNow = glideStep (diameterNow, snapshot.diameter, kSliceGlide);
        kondensNow = glideStep (kondensNow, snapshot.kondens, kSliceGlide);
        updateTunnel (glides.current[0], diameterNow, kondensNow);

        runStretch (sliceStart, std::min (sliceStart + kSliceLength, numSamples));
    }
}

// The stages of the chain, in the order it reads. Each is inlined where it
// is used: the two code paths compile their own copies for their own
// instruction sets (a call would run the baseline copy in the wide path).
// The one call they make, updateSaturation(), runs that baseline copy on
// purpose: it works out the saturation's constants only when the amount
// moves, and so both paths shape with the same constants.
#define RAVLUND_STAGE __attribute__ ((always_inline)) inline

// Where the stereo split, the pipes and the band delay read, split into
// whole samples and fraction: once per stretch while the settings rest,
// else on every sample, from the glides' values for it.
struct TunnelEngine::Delays
{
    DelayLine::Split preL, preR, sirap;
    PipeBank::Split pipes;
    bool sirapOn;
};

// What the first stages leave for the saturation and the output stage:
// the tunnel runs sample by sample into a stretch of at most a slice, the
// saturation's tanh then works through it at once, two values per step,
// and the output stage finishes each sample in order.
struct TunnelEngine::Stretch
{
    float hiL[kSliceLength], hiR[kSliceLength], low[kSliceLength];
    float splitL[kSliceLength], splitR[kSliceLength];   // the highs after the stereo split
    Lanes tap[kSliceLength];
    float mid[2 * kSliceLength], lowBand[2 * kSliceLength], topBand[2 * kSliceLength];   // left, then right
    float wet[2 * kSliceLength];          // left, then right
    float shaped[2 * kSliceLength + 1];   // the same, saturated; room for fastTanh's odd count
    float rho[kSliceLength], env[kSliceLength];
    bool saturated[kSliceLength];         // rho above the threshold, while rho glides
    float mix[kSliceLength][3];

    // Where the delays read: one set for the stretch while the glides rest,
    // else one per sample.
    bool delaysSettled = true;
    Delays settledDelays;
    Delays gliding[kSliceLength];
    const Delays& delaysAt (std::size_t k) const noexcept { return delaysSettled ? settledDelays : gliding[k]; }

    // Whether each sample is saturated: once for the stretch while the
    // amount stands still, else once per sample.
    bool rhoSettled = false, settledOn = false;
    bool isSaturated (std::size_t k) const noexcept { return rhoSettled ? settledOn : saturated[k]; }
};

// 150 Hz crossover, the mono low-pass and both high-passes at once: the mono
// low band stays dry, the highs go into the tunnel.
RAVLUND_STAGE TunnelEngine::Bands TunnelEngine::crossover (float inL, float inR) noexcept
{
    const auto takeLow = makeLanes (1.0f, 0.0f, 0.0f, 0.0f) != 0.0f;
    Lanes bands = makeLanes ((inL + inR) * 0.5f, inL, inR, 0.0f);
    for (auto* stage : { &split0, &split1 })
    {
        const auto out = stage->tick (bands);
        bands = out.high;
        stdx::where (takeLow, bands) = out.low;
    }
    return { bands[0], bands[1], bands[2] };
}

// Filled in place, field by field: a Delays built apart and copied in
// would be stored in small pieces and read back in large ones, which the
// processor cannot forward and makes every call wait (single-sample blocks
// felt it).
RAVLUND_STAGE void TunnelEngine::setDelays (Delays& d, float lengdMs, float skarv, float sirapMs, float fs, Lanes ratios) noexcept
{
    // Stereo split: left enters up to 13 ms late, right up to 19 ms.
    d.preL = DelayLine::split (std::max (13.0f * skarv * 0.001f * fs, 1.0f));
    d.preR = DelayLine::split (std::max (19.0f * skarv * 0.001f * fs, 1.0f));
    d.sirap = DelayLine::split (std::max (sirapMs * 0.001f * fs, 1.0f));
    d.pipes = PipeBank::split (stdx::max (ratios * lengdMs * 0.001f * fs, Lanes (2.0f)));
    d.sirapOn = sirapMs >= 0.02f;
}

// Stereo split: left enters up to 13 ms late, right up to 19 ms. The
// highs of the whole stretch go in first; no read reaches a later write.
RAVLUND_STAGE void TunnelEngine::stereoSplit (Stretch& st, int count) noexcept
{
    preDelayL.write (st.hiL, count);
    preDelayR.write (st.hiR, count);
    if (st.delaysSettled)
    {
        preDelayL.readEach (st.settledDelays.preL, st.splitL, count);
        preDelayR.readEach (st.settledDelays.preR, st.splitR, count);
        return;
    }
    for (int k = 0; k < count; ++k)
    {
        st.splitL[k] = preDelayL.readEarlier (st.gliding[k].preL, count - 1 - k);
        st.splitR[k] = preDelayR.readEarlier (st.gliding[k].preR, count - 1 - k);
    }
}

// The pipe walls' filters and loop gains, copied out of the engine for a
// stretch: so they stay in registers, where every write into the pipes
// would otherwise make the compiler store and reload them (and the reloads
// could wait on unrelated stores whose addresses match in the low bits).
struct TunnelEngine::Walls
{
    DcBlockerLanes blockers;
    OnePoleLanes damping;
    SvfLanes resonance;
    Lanes gain;
};

// The pipe walls and the Householder step with the input on top, one
// sample, from its taps (read before this sample's write, so the delay is
// exact). Returns what goes into the pipes.
RAVLUND_STAGE Lanes TunnelEngine::tunnelStep (Walls& walls, float pL, float pR, Lanes tap) noexcept
{
    // Pipe walls: DC blocker, damping, then the resonance blended in at
    // unity peak gain (k * band), scaled by the loop gain.
    const Lanes z = walls.damping.tick (walls.blockers.tick (tap));
    const Lanes b = walls.resonance.tick (z).band;
    const Lanes out = (0.3f * walls.resonance.k * b + 0.7f * z) * walls.gain;

    // Householder reflection (I - 1/2 u u^T, lossless), then half of each
    // side's input on top (left into pipes 0 and 2, right into 1 and 3).
    // Anything beyond 1.5 is bent back with tanh before it re-enters.
    const float sum = out[0] + out[1] + out[2] + out[3];
    Lanes y = (out - 0.5f * sum) + 0.5f * makeLanes (pL, pR, pL, pR);
    if (stdx::any_of (stdx::abs (y) > 1.5f))
        for (std::size_t i = 0; i < 4; ++i)
            if (std::abs (static_cast<float> (y[i])) > 1.5f)
                y[i] = 1.5f * fastTanh (y[i] / 1.5f);
    return y;
}

// The tunnel over the stretch, sample by sample: each sample's write feeds
// later reads.
RAVLUND_STAGE void TunnelEngine::tunnel (Stretch& st, int count) noexcept
{
    const auto ucount = static_cast<std::size_t> (count);
    Walls walls { pipeBlockers, damping, resonance, feedbackGain };

    // Pipes longer than the stretch hold all its taps already.
    if (st.delaysSettled && PipeBank::readsAhead (st.settledDelays.pipes, count))
    {
        pipes.readAhead (st.settledDelays.pipes, st.tap, count);
        for (std::size_t k = 0; k < ucount; ++k)
            pipes.write (tunnelStep (walls, st.splitL[k], st.splitR[k], st.tap[k]));
    }
    else
    {
        for (std::size_t k = 0; k < ucount; ++k)
        {
            st.tap[k] = pipes.read (st.delaysAt (k).pipes);
            pipes.write (tunnelStep (walls, st.splitL[k], st.splitR[k], st.tap[k]));
        }
    }

    pipeBlockers = walls.blockers;
    damping = walls.damping;
    resonance = walls.resonance;
}

// The wet pair from the taps. "Sirap": the 300-800 Hz band of the room
// arrives later. The band filters go sample by sample; the band's delay
// line then takes the whole stretch in and is read behind it.
RAVLUND_STAGE void TunnelEngine::bandDelay (Stretch& st, int count) noexcept
{
    const auto ucount = static_cast<std::size_t> (count);
    float* midL = st.mid;
    float* midR = st.mid + kSliceLength;
    for (std::size_t k = 0; k < ucount; ++k)
    {
        const Lanes tap = st.tap[k];
        const Lanes wet = makeLanes (0.8f * (tap[0] + tap[2]), 0.8f * (tap[1] + tap[3]), 0.0f, 0.0f);
        const Lanes lowBand = lo300.tick (wet).low;
        const Lanes rest = wet - lowBand;
        const Lanes midBand = lo800.tick (rest).low;
        const Lanes top = rest - midBand;
        midL[k] = midBand[0];
        midR[k] = midBand[1];
        st.lowBand[k] = lowBand[0];
        st.lowBand[kSliceLength + k] = lowBand[1];
        st.topBand[k] = top[0];
        st.topBand[kSliceLength + k] = top[1];
    }

    sirapDelayL.write (midL, count);
    sirapDelayR.write (midR, count);
    if (st.delaysSettled)
    {
        if (st.settledDelays.sirapOn)
        {
            sirapDelayL.readEach (st.settledDelays.sirap, midL, count);
            sirapDelayR.readEach (st.settledDelays.sirap, midR, count);
        }
    }
    else
    {
        for (std::size_t k = 0; k < ucount; ++k)
            if (st.gliding[k].sirapOn)
            {
                const int later = count - 1 - static_cast<int> (k);
                midL[k] = sirapDelayL.readEarlier (st.gliding[k].sirap, later);
                midR[k] = sirapDelayR.readEarlier (st.gliding[k].sirap, later);
            }
    }

    for (std::size_t k = 0; k < ucount; ++k)
    {
        st.wet[k] = midL[k] + st.lowBand[k] + st.topBand[k];
        st.wet[kSliceLength + k] = midR[k] + st.lowBand[kSliceLength + k] + st.topBand[kSliceLength + k];
    }
}

// "Rost": biased tanh, normalised to slope 1 at zero so small signals pass
// unchanged while positive and negative peaks bend differently. Works out
// the tanh of the whole stretch; the output stage applies it.
template <int TanhWidth>
RAVLUND_STAGE void TunnelEngine::saturate (Stretch& st, int count) noexcept
{
    const auto ucount = static_cast<std::size_t> (count);
    if (st.rhoSettled && ! st.settledOn)
        return;

    bool any = false;
    if (st.rhoSettled)
    {
        // One amount for the whole stretch.
        updateSaturation (st.rho[0]);
        const float bias = rostBias, drive = rostDrive;
        for (std::size_t k = 0; k < ucount; ++k)
        {
            st.shaped[k] = (bias + st.wet[k]) * drive;
            st.shaped[kSliceLength + k] = (bias + st.wet[kSliceLength + k]) * drive;
        }
        any = true;
    }
    else
    {
        for (std::size_t k = 0; k < ucount; ++k)
        {
            st.saturated[k] = st.rho[k] > kRostThreshold;
            if (st.saturated[k])
            {
                updateSaturation (st.rho[k]);
                st.shaped[k] = (rostBias + st.wet[k]) * rostDrive;
                st.shaped[kSliceLength + k] = (rostBias + st.wet[kSliceLength + k]) * rostDrive;
                any = true;
            }
            else
            {
                st.shaped[k] = 0.0f;
                st.shaped[kSliceLength + k] = 0.0f;
            }
        }
    }
    if (! any)
        return;

    if constexpr (TanhWidth == 4)
    {
        if (count == 1)
        {
            // Single-sample blocks: both sides in one step of two.
            float both[2] = { st.shaped[0], st.shaped[kSliceLength] };
            fastTanh (both, both, 2);
            st.shaped[0] = both[0];
            st.shaped[kSliceLength] = both[1];
            return;
        }

        // Both sides rounded up to whole steps of four, with zeros.
        const int padded = (count + 3) & ~3;
        std::fill (st.shaped + count, st.shaped + padded, 0.0f);
        std::fill (st.shaped + kSliceLength + count, st.shaped + kSliceLength + padded, 0.0f);
        if (count == kSliceLength)
            fastTanh4 (st.shaped, st.shaped, 2 * kSliceLength);
        else
        {
            fastTanh4 (st.shaped, st.shaped, padded);
            fastTanh4 (st.shaped + kSliceLength, st.shaped + kSliceLength, padded);
        }
    }
    else if (count == kSliceLength)
        fastTanh (st.shaped, st.shaped, 2 * kSliceLength);
    else
    {
        // An odd count makes fastTanh read one entry past each side.
        st.shaped[count] = 0.0f;
        st.shaped[kSliceLength + count] = 0.0f;
        fastTanh (st.shaped, st.shaped, count);
        fastTanh (st.shaped + kSliceLength, st.shaped + kSliceLength, count);
    }
}

// The saturation blended in (the 20 Hz blocker removes the offset the bias
// leaves), the ducking, and dry, low and wet mixed, scaled and limited.
// What does not feed back runs over the whole stretch in loops the compiler
// vectorises (the ducking's goal, the mix); the followers and blockers go
// sample by sample, as they must.
RAVLUND_STAGE void TunnelEngine::finishOutput (Stretch& st, int count, float vakuum, bool gainsSettled, float* left, float* right) noexcept
{
    const auto ucount = static_cast<std::size_t> (count);
    float* wetL = st.wet;
    float* wetR = st.wet + kSliceLength;

    // "Vakuum": depth grows with the square root of the detected level
    // and is full from -12 dB.
    float* duckTarget = st.shaped + kSliceLength;   // the right side's shaped values, once used
    if (st.rhoSettled && st.settledOn)
    {
        // One amount for the whole stretch: one set of constants.
        const float rho = st.rho[0];
        updateSaturation (rho);
        const float t0 = rostT0, norm = rostNorm;
        for (std::size_t k = 0; k < ucount; ++k)
        {
            const float shapedL = (st.shaped[k] - t0) * norm;
            const float shapedR = (st.shaped[kSliceLength + k] - t0) * norm;
            wetL[k] = wetL[k] + (shapedL - wetL[k]) * rho;
            wetR[k] = wetR[k] + (shapedR - wetR[k]) * rho;
        }
    }
    else if (! st.rhoSettled)
    {
        for (std::size_t k = 0; k < ucount; ++k)
            if (st.saturated[k])
            {
                const float rho = st.rho[k];
                updateSaturation (rho);
                const float shapedL = (st.shaped[k] - rostT0) * rostNorm;
                const float shapedR = (st.shaped[kSliceLength + k] - rostT0) * rostNorm;
                wetL[k] = wetL[k] + (shapedL - wetL[k]) * rho;
                wetR[k] = wetR[k] + (shapedR - wetR[k]) * rho;
            }
    }
    for (std::size_t k = 0; k < ucount; ++k)
        duckTarget[k] = duckTargetFor (st.env[k], vakuum);

    // What feeds back, in one loop so that the followers run side by side:
    // the saturation's blockers, the ducking gain (falls in 0.3 ms, rises as
    // the detector does) and the wet meter.
    float meter = wetMeter;
    for (std::size_t k = 0; k < ucount; ++k)
    {
        if (st.isSaturated (k))
        {
            wetL[k] = rostBlockL.tick (wetL[k]);
            wetR[k] = rostBlockR.tick (wetR[k]);
        }

        const float target = duckTarget[k];
        if (duckGain > target)
            duckGain = target + (duckGain - target) * duckAttack;
        else
            duckGain = target;

        wetL[k] *= duckGain;
        wetR[k] *= duckGain;
        meter = std::max (meter * meterDecay, std::max (std::abs (wetL[k]), std::abs (wetR[k])));
    }
    wetMeter = meter;

    // The mono low band is never part of the dry/wet balance.
    if (gainsSettled)
    {
        const float dry = gains.current[0], wetGain = gains.current[1], level = gains.current[2];
        for (std::size_t k = 0; k < ucount; ++k)
        {
            left[k] = (dry * st.hiL[k] + st.low[k] + wetGain * wetL[k]) * level;
            right[k] = (dry * st.hiR[k] + st.low[k] + wetGain * wetR[k]) * level;
        }
    }
    else
    {
        for (std::size_t k = 0; k < ucount; ++k)
        {
            left[k] = (st.mix[k][0] * st.hiL[k] + st.low[k] + st.mix[k][1] * wetL[k]) * st.mix[k][2];
            right[k] = (st.mix[k][0] * st.hiR[k] + st.low[k] + st.mix[k][1] * wetR[k]) * st.mix[k][2];
        }
    }
    // Only samples above the knee call the limiter's bend.
    for (std::size_t k = 0; k < ucount; ++k)
    {
        if (std::abs (left[k]) > 0.9f)
            left[k] = limit (left[k]);
        if (std::abs (right[k]) > 0.9f)
            right[k] = limit (right[k]);
    }
}

// The body of both code paths: inlined into each, and compiled for its instruction set there.
template <int TanhWidth>
RAVLUND_STAGE int TunnelEngine::runActive (float* left, float* right, int start, int end, float vakuum) noexcept
{
    const float fs = sampleRate;
    const Lanes ratios (kTubeRatio, stdx::element_aligned);
    const bool glidesSettled = glides.settled();
    const bool gainsSettled = gains.settled();
    Stretch st;
    st.rhoSettled = glidesSettled;
    st.settledOn = glides.current[3] > kRostThreshold;
    st.delaysSettled = glidesSettled;
    setDelays (st.settledDelays, glides.current[0], glides.current[1], glides.current[2], fs, ratios);

    int n = start;
    while (n < end)
    {
        const int first = n;
        bool checkRest = false;

        // Intake, sample by sample: the detector, the crossover and the glides.
        for (; n < end && ! checkRest; ++n)
        {
            const auto k = static_cast<std::size_t> (n - first);
            const float inL = sanitise (left[n]);
            const float inR = sanitise (right[n]);

            // Ducking detector: instant attack, release over the intake time.
            const float x = std::max (std::abs (inL), std::abs (inR));
            duckEnv = std::max (duckEnv * duckRelease, x);
            inputMeter = std::max (inputMeter * meterDecay, x);
            st.env[k] = duckEnv;

            const Bands bands = crossover (inL, inR);
            st.low[k] = bands.low;
            st.hiL[k] = bands.hiL;
            st.hiR[k] = bands.hiR;

            if (! glidesSettled)
            {
                const Lanes glide = glides.tick();   // lengd, skarv, sirap, rost
                st.rho[k] = glide[3];
                setDelays (st.gliding[k], glide[0], glide[1], glide[2], fs, ratios);
            }
            else
                st.rho[k] = glides.current[3];

            if (! gainsSettled)
            {
                const Lanes g = gains.tick();
                st.mix[k][0] = g[0];
                st.mix[k][1] = g[1];
                st.mix[k][2] = g[2];
            }

            // A silence longer than any tail is checked for what is left inside
            // once this stretch is finished.
            silentRun = isZero (x) ? silentRun + 1 : 0;
            checkRest = restingAllowed && silentRun >= restAfter && (silentRun - restAfter) % kQuietCheckPeriod == 0;
        }

        const int count = n - first;
        stereoSplit (st, count);
        tunnel (st, count);
        bandDelay (st, count);
        saturate<TanhWidth> (st, count);
        finishOutput (st, count, vakuum, gainsSettled, left + first, right + first);

        // A silence longer than any tail, with nothing audible left inside:
        // clear to exact zeros and rest from the next sample on.
        if (checkRest)
        {
            rostFrozen = ! st.isSaturated (static_cast<std::size_t> (count) - 1);
            if (tunnelIsQuiet())
            {
                clearTunnel();
                if (! rostFrozen)
                {
                    rostBlockL.reset();
                    rostBlockR.reset();
                }
                resting = true;
                return n;
            }
        }
    }
    return end;
}

void TunnelEngine::settleOn (const Params& snapshot) noexcept
{
    glides.current = glides.target;
    gains.current = gains.target;
    diameterNow = snapshot.diameter;
    kondensNow = snapshot.kondens;
    refreshed = false;
    updateTunnel (glides.current[0], diameterNow, kondensNow);
}

void TunnelEngine::startAt (const Params& snapshot) noexcept
{
    params = snapshot;
    setTargets (snapshot);
    settleOn (snapshot);
}

void TunnelEngine::startImpulse (const Params& snapshot) noexcept
{
    startAt (snapshot);
    clearSignal();
    impulseDue = true;
}

void TunnelEngine::ringOn (float* wetLeft, float* wetRight, int numSamples) noexcept
{
    if (pipes.empty())   // not prepared yet
    {
        std::fill (wetLeft, wetLeft + std::max (numSamples, 0), 0.0f);
        std::fill (wetRight, wetRight + std::max (numSamples, 0), 0.0f);
        return;
    }

    const float fs = sampleRate;
    const Lanes ratios (kTubeRatio, stdx::element_aligned);
    const Lanes glide = glides.current;   // settled: lengd, skarv, sirap, rost
    Stretch st;
    st.delaysSettled = true;
    setDelays (st.settledDelays, glide[0], glide[1], glide[2], fs, ratios);
    for (int first = 0; first < numSamples; first += kSliceLength)
    {
        const int count = std::min (kSliceLength, numSamples - first);
        for (std::size_t k = 0; k < static_cast<std::size_t> (count); ++k)
        {
            const float x = impulseDue ? 1.0f : 0.0f;
            impulseDue = false;
            const Bands bands = crossover (x, x);
            st.hiL[k] = bands.hiL;
            st.hiR[k] = bands.hiR;
        }
        stereoSplit (st, count);
        tunnel (st, count);
        bandDelay (st, count);
        std::copy (st.wet, st.wet + count, wetLeft + first);
        std::copy (st.wet + kSliceLength, st.wet + kSliceLength + count, wetRight + first);
    }
}

int TunnelEngine::runActiveBaseline (float* left, float* right, int start, int end, float vakuum) noexcept
{
    return runActive<2> (left, right, start, end, vakuum);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #define RAVLUND_WIDE_PATH 1
#endif

#if RAVLUND_WIDE_PATH
__attribute__ ((target ("avx2,fma")))
#endif
int TunnelEngine::runActiveWide (float* left, float* right, int start, int end, float vakuum) noexcept
{
#if RAVLUND_WIDE_PATH
    return runActive<4> (left, right, start, end, vakuum);
#else
    return runActive<2> (left, right, start, end, vakuum);
#endif
}

bool TunnelEngine::wideAvailable() noexcept
{
#if RAVLUND_WIDE_PATH
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

int TunnelEngine::runResting (float* left, float* right, int start, int end, float vakuum) noexcept
{
    // Until the first sample that is not silent, the tunnel's memory stays
    // zero and its output is exact silence; what still moves is the glides,
    // the followers and the ducking gain, tick by tick as the full chain
    // would move them.
    int n = start;
    const bool staticGlides = glides.settled() && gains.settled();
    const bool rostStale = rostFrozen && ! (isZero (rostBlockL.x1) && isZero (rostBlockL.y1) && isZero (rostBlockR.x1) && isZero (rostBlockR.y1));

    if (staticGlides)
    {
        // With the saturation off and not moving, its stale blockers stay asleep.
        n = firstSound (left, right, n, end);
    }
    else
    {
        for (; n < end && isSilent (left[n]) && isSilent (right[n]); ++n)
        {
            // Saturation coming back would let the stale blockers ring: wake
            // up on that sample and let the full chain play them out.
            const Lanes next = glides.step (glides.current);
            if (rostStale && next[3] > kRostThreshold)
                break;
            glides.current = next;
            gains.tick();
        }
    }

    const int silent = n - start;
    if (silent > 0)
    {
        // Followers and ducking over the silent stretch. While the ducking
        // gain sits on its rising target it is that target; only an earlier
        // fall (vakuum turned up) needs the gain's own glide.
        if (duckGain > duckTargetFor (duckEnv * duckRelease, vakuum))
        {
            for (int i = 0; i < silent; ++i)
            {
                duckEnv = duckEnv * duckRelease;
                inputMeter = inputMeter * meterDecay;
                wetMeter = wetMeter * meterDecay;
                const float target = duckTargetFor (duckEnv, vakuum);
                duckGain = duckGain > target ? target + (duckGain - target) * duckAttack : target;
            }
        }
        else
        {
            if (! isZero (duckEnv))
                for (int i = 0; i < silent; ++i)
                    duckEnv = duckEnv * duckRelease;
            duckGain = duckTargetFor (duckEnv, vakuum);

            // The meters only feed the display: one factor for the stretch.
            if (! (isZero (inputMeter) && isZero (wetMeter)))
            {
                const float fall = silent == kSliceLength ? meterDecaySlice : std::pow (meterDecay, static_cast<float> (silent));
                inputMeter *= fall;
                wetMeter *= fall;
            }
        }

        // The delay lines hold zeros; their write positions move on.
        pipes.writeIndex = (pipes.writeIndex + silent) & pipes.mask;
        for (auto* line : { &preDelayL, &preDelayR, &sirapDelayL, &sirapDelayR })
            line->writeIndex = (line->writeIndex + silent) & line->mask;

        std::fill (left + start, left + n, 0.0f);
        std::fill (right + start, right + n, 0.0f);
    }

    if (n < end)
    {
        resting = false;
        silentRun = 0;
    }
    return n;
}

} // namespace ravlund
