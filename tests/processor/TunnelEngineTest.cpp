#include "processor/TunnelEngine.h"

#include "processor/TunnelCoefficients.h"
#include "support/RealtimeGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>


namespace ravlund
{
namespace
{

constexpr double kFs = 48000.0;

struct Stereo
{
    std::vector<float> l, r;

    explicit Stereo (int n = 0) : l (static_cast<std::size_t> (n), 0.0f), r (static_cast<std::size_t> (n), 0.0f) {}
    Stereo (const std::vector<float>& left, const std::vector<float>& right, int n)
        : l (left.begin(), left.begin() + n), r (right.begin(), right.begin() + n) {}
    int size() const { return static_cast<int> (l.size()); }
};

// Deterministic white noise in [-amp, amp], the same on every platform.
struct Noise
{
    std::uint32_t state;
    float next (float amp)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return amp * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }
};

// Music-like test input: a 90 Hz tone under a band of noise, different per side.
Stereo programme (int n, float amp)
{
    Stereo s (n);
    Noise noise { 0x1234567u };
    for (int i = 0; i < n; ++i)
    {
        const double ph = 2.0 * std::numbers::pi * 90.0 * i / kFs;
        s.l[static_cast<std::size_t> (i)] = amp * (0.6f * static_cast<float> (std::sin (ph)) + noise.next (0.4f));
        s.r[static_cast<std::size_t> (i)] = amp * (0.6f * static_cast<float> (std::cos (ph)) + noise.next (0.4f));
    }
    return s;
}

Stereo run (TunnelEngine& engine, Stereo signal, const Params& p, int blockSize = 256)
{
    for (int start = 0; start < signal.size(); start += blockSize)
    {
        const int n = std::min (blockSize, signal.size() - start);
        engine.process (signal.l.data() + start, signal.r.data() + start, n, p);
    }
    return signal;
}

Stereo runFresh (const Stereo& in, const Params& p, int blockSize = 256)
{
    TunnelEngine engine;
    engine.prepare (kFs, p);
    return run (engine, in, p, blockSize);
}

// The 150 Hz crossover, built independently of the engine from the same primitive.
struct CrossoverBands
{
    std::vector<float> low, hiL, hiR;
};

CrossoverBands crossover (const Stereo& in)
{
    std::array<Svf, 2> mono, left, right;
    for (auto* stages : { &mono, &left, &right })
        for (auto& s : *stages)
            s.setup (150.0f, 1.4142135f, static_cast<float> (kFs));

    CrossoverBands b;
    for (std::size_t i = 0; i < in.l.size(); ++i)
    {
        b.low.push_back (mono[1].tick (mono[0].tick ((in.l[i] + in.r[i]) * 0.5f).low).low);
        b.hiL.push_back (left[1].tick (left[0].tick (in.l[i]).high).high);
        b.hiR.push_back (right[1].tick (right[0].tick (in.r[i]).high).high);
    }
    return b;
}

// A room without ducking or saturation, so the wet path is linear and
// independent of the input level.
Params linearRoom()
{
    Params p;
    p.vakuum = 0.0f;
    p.rost = 0.0f;
    return p;
}

bool bitIdentical (const Stereo& a, const Stereo& b)
{
    return a.l == b.l && a.r == b.r;
}

class TunnelEngineTest : public ::testing::Test
{
    testsupport::FlushDenormals ftz;
};

// ---------------------------------------------------------------------------
// Preparation

struct RateCase
{
    double rate;
    std::size_t pipe, split, band;
};

class TunnelEngineBuffers : public ::testing::TestWithParam<RateCase> {};

TEST_P (TunnelEngineBuffers, AreSizedForTheLongestDelayAtTheRate)
{
    const auto [rate, pipe, split, band] = GetParam();
    TunnelEngine e;
    e.prepare (96000.0, Params {});   // shrinking from a larger rate must work too
    e.prepare (rate, Params {});

    EXPECT_EQ (e.pipes.length(), pipe);
    EXPECT_EQ (e.pipes.buffer.size(), 4 * pipe);   // four pipes side by side
    EXPECT_EQ (e.preDelayL.buffer.size(), split);
    EXPECT_EQ (e.preDelayR.buffer.size(), split);
    EXPECT_EQ (e.sirapDelayL.buffer.size(), band);
    EXPECT_EQ (e.sirapDelayR.buffer.size(), band);
}

INSTANTIATE_TEST_SUITE_P (Rates, TunnelEngineBuffers,
    ::testing::Values (RateCase { 22050.0, 4096, 512, 1024 },
                       RateCase { 44100.0, 8192, 1024, 2048 },
                       RateCase { 48000.0, 8192, 1024, 2048 },
                       RateCase { 96000.0, 16384, 2048, 4096 }));

TEST_F (TunnelEngineTest, SilenceInGivesExactSilenceOut)
{
    const Stereo silence (48000);
    EXPECT_TRUE (bitIdentical (runFresh (silence, Params {}), silence));
}

TEST_F (TunnelEngineTest, PrepareForgetsEverythingAndRerunsBitForBit)
{
    const Params p;
    const Stereo in = programme (24000, 0.5f);

    TunnelEngine fresh;
    fresh.prepare (kFs, p);
    const Stereo expected = run (fresh, in, p);

    // Use the engine hard with other settings, then prepare twice.
    TunnelEngine used;
    used.prepare (44100.0, p);
    Params other;
    other.lengd = 80.0f;
    other.kondens = 0.0f;
    other.rost = 1.0f;
    other.diameter = 500.0f;
    run (used, programme (9000, 1.0f), other, 100);
    used.prepare (kFs, p);
    used.prepare (kFs, p);

    EXPECT_EQ (used.duckGain, 1.0f);
    EXPECT_EQ (used.inputMeter, 0.0f);
    EXPECT_EQ (used.wetMeter, 0.0f);
    EXPECT_TRUE (bitIdentical (run (used, in, p), expected));
    EXPECT_EQ (used.duckGain, fresh.duckGain);
    EXPECT_EQ (used.inputMeter, fresh.inputMeter);
    EXPECT_EQ (used.wetMeter, fresh.wetMeter);
}

// A setting reached by a glide must sound exactly as the same setting loaded
// at the start: a reopened project restores values directly, where the
// session that saved them had turned knobs to get there.
TEST_F (TunnelEngineTest, ASettingReachedByGlidingSoundsAsIfSetFromTheStart)
{
    Params target;
    target.lengd = 28.000082f;
    target.diameter = 260.0f;
    target.kondens = 0.31f;
    target.skarv = 0.62f;
    target.rost = 0.35f;
    target.niva = -3.0f;

    Params start;
    start.lengd = 19.23f;
    start.diameter = 180.0f;
    start.kondens = 0.9f;
    start.skarv = 0.1f;
    start.sirap = 30.0f;
    start.rost = 0.6f;
    start.niva = 2.0f;
    start.blandning = 0.9f;

    const Stereo settle (2 * static_cast<int> (kFs));   // silence: the glides run out
    const Stereo burst = programme (24000, 0.5f);

    for (const int blockSize : { 1, 37, 512 })
    {
        TunnelEngine glided;
        glided.prepare (kFs, start);
        run (glided, Stereo (4800), start, blockSize);
        run (glided, settle, target, blockSize);

        TunnelEngine reference;
        reference.prepare (kFs, target);
        run (reference, settle, target);
        const Stereo a = run (glided, burst, target), b = run (reference, burst, target);
        EXPECT_TRUE (bitIdentical (a, b)) << "block size " << blockSize;
    }
}

TEST_F (TunnelEngineTest, UnpreparedOrEmptyCallsChangeNothing)
{
    float l[4] = { 0.1f, -0.2f, 0.3f, -0.4f };
    float r[4] = { 0.5f, 0.6f, -0.7f, 0.8f };
    const Params p;

    TunnelEngine unprepared;
    unprepared.process (l, r, 4, p);
    EXPECT_EQ (l[3], -0.4f);
    EXPECT_EQ (r[3], 0.8f);

    TunnelEngine e;
    e.prepare (kFs, p);
    run (e, programme (1000, 0.5f), p);
    const float gain = e.duckGain, meter = e.inputMeter;
    const int writeAt = e.pipes.writeIndex;
    e.process (l, r, 0, p);
    EXPECT_EQ (e.duckGain, gain);
    EXPECT_EQ (e.inputMeter, meter);
    EXPECT_EQ (e.pipes.writeIndex, writeAt);
    EXPECT_EQ (l[0], 0.1f);
}

// ---------------------------------------------------------------------------
// Dry path and mix law

TEST_F (TunnelEngineTest, FullyDryIsTheCrossoverRecombinedWithMonoLows)
{
    Params p = linearRoom();
    p.blandning = 0.0f;
    p.lengd = 85.0f;
    p.kondens = 0.0f;   // a long, loud tail that must stay muted
    const Stereo in = programme (48000, 0.4f);

    const Stereo out = runFresh (in, p);
    const CrossoverBands b = crossover (in);

    for (std::size_t i = 0; i < in.l.size(); ++i)
    {
        ASSERT_NEAR (out.l[i], b.hiL[i] + b.low[i], 1e-6f) << "sample " << i;
        ASSERT_NEAR (out.r[i], b.hiR[i] + b.low[i], 1e-6f) << "sample " << i;
    }
}

// The tail readout rings the stages process() runs: ringOn's wet pair,
// scaled to the impulse, is process()'s output with everything wet and the
// dry low band taken away, and it allocates nothing once prepared.
TEST_F (TunnelEngineTest, RingOnIsTheWetPathOfProcess)
{
    Params p = linearRoom();
    p.blandning = 1.0f;
    p.lengd = 60.0f;
    p.skarv = 0.7f;
    p.sirap = 20.0f;
    Stereo in (48000);
    in.l[0] = in.r[0] = 0.1f;   // well below the limiter's knee

    const Stereo out = runFresh (in, p);
    const CrossoverBands b = crossover (in);

    TunnelEngine e;
    e.prepare (kFs, Params {});
    Stereo wet (in.size());
    {
        const testsupport::RealtimeGuard guard;
        e.startImpulse (p);
        e.ringOn (wet.l.data(), wet.r.data(), 20000);   // in two calls: it goes on where it stopped
        e.ringOn (wet.l.data() + 20000, wet.r.data() + 20000, in.size() - 20000);
        EXPECT_EQ (guard.allocations(), 0);
    }

    float worst = 0.0f, energy = 0.0f;
    for (std::size_t i = 0; i < in.l.size(); ++i)
    {
        worst = std::max ({ worst, std::abs (0.1f * wet.l[i] - (out.l[i] - b.low[i])), std::abs (0.1f * wet.r[i] - (out.r[i] - b.low[i])) });
        energy += wet.l[i] * wet.l[i];
    }
    EXPECT_LT (worst, 1.0e-7f);
    EXPECT_GT (energy, 1.0e-3f);
}

TEST_F (TunnelEngineTest, NothingWetArrivesBeforeTheShortestPipe)
{
    // Default mix keeps the dry band at full gain; the shortest pipe is 11 ms.
    const Stereo in = programme (1000, 0.4f);
    const Stereo out = runFresh (in, Params {});
    const CrossoverBands b = crossover (in);

    const std::size_t shortest = static_cast<std::size_t> (0.011 * kFs) - 1;
    for (std::size_t i = 0; i < shortest; ++i)
    {
        ASSERT_NEAR (out.l[i], b.hiL[i] + b.low[i], 1e-6f) << "sample " << i;
        ASSERT_NEAR (out.r[i], b.hiR[i] + b.low[i], 1e-6f) << "sample " << i;
    }

    float later = 0.0f;
    for (std::size_t i = shortest + 10; i < in.l.size(); ++i)
        later = std::max (later, std::abs (out.l[i] - b.hiL[i] - b.low[i]));
    EXPECT_GT (later, 1e-3f) << "the room never came in";
}

struct MixCase
{
    float blandning, dry, wet;
};

class TunnelEngineMix : public ::testing::TestWithParam<MixCase>
{
    testsupport::FlushDenormals ftz;
};

// The wet pair does not depend on the mix, so blandning 1 reveals it
// (output minus the mono lows) and every other setting is a weighted sum.
TEST_P (TunnelEngineMix, WeighsDryHighsAndWetWhileLowsStayAtUnity)
{
    const auto [blandning, dry, wet] = GetParam();
    const Stereo in = programme (24000, 0.25f);
    const CrossoverBands b = crossover (in);

    Params p = linearRoom();
    p.blandning = 1.0f;
    const Stereo wetOnly = runFresh (in, p);
    p.blandning = blandning;
    const Stereo out = runFresh (in, p);

    for (std::size_t i = 0; i < in.l.size(); ++i)
    {
        const float wL = wetOnly.l[i] - b.low[i];
        const float wR = wetOnly.r[i] - b.low[i];
        ASSERT_NEAR (out.l[i], dry * b.hiL[i] + b.low[i] + wet * wL, 1e-5f) << "sample " << i;
        ASSERT_NEAR (out.r[i], dry * b.hiR[i] + b.low[i] + wet * wR, 1e-5f) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (MixLaw, TunnelEngineMix,
    ::testing::Values (MixCase { -0.5f, 1.0f, 0.0f },
                       MixCase { 0.0f, 1.0f, 0.0f },
                       MixCase { 0.25f, 1.0f, 0.5f },
                       MixCase { 0.5f, 1.0f, 1.0f },
                       MixCase { 0.75f, 0.5f, 1.0f },
                       MixCase { 1.5f, 0.0f, 1.0f }));

TEST_F (TunnelEngineTest, LevelAndSoftLimiterShapeTheDryPath)
{
    // Reference knee: 0.9 + 0.1 tanh((|x| - 0.9) / 0.1), held under full scale.
    auto knee = [] (double x)
    {
        const double a = std::abs (x);
        if (a <= 0.9)
            return x;
        return std::copysign (std::min (0.9 + 0.1 * std::tanh ((a - 0.9) / 0.1), 0.99999994), x);
    };

    for (const float niva : { -24.0f, -6.0f, 0.0f, 6.0f, 12.0f })
    {
        Params p = linearRoom();
        p.blandning = 0.0f;
        p.niva = niva;
        const Stereo in = programme (9600, 0.9f);
        const Stereo out = runFresh (in, p);
        const CrossoverBands b = crossover (in);

        const double level = std::pow (10.0, std::min (niva, 6.0f) / 20.0);
        bool kneeReached = false;
        for (std::size_t i = 0; i < in.l.size(); ++i)
        {
            const double x = (b.hiL[i] + b.low[i]) * level;
            const double y = (b.hiR[i] + b.low[i]) * level;
            kneeReached |= std::abs (x) > 0.95;
            ASSERT_NEAR (out.l[i], knee (x), 2e-6 * std::max (1.0, level)) << "niva " << niva << " sample " << i;
            ASSERT_NEAR (out.r[i], knee (y), 2e-6 * std::max (1.0, level)) << "niva " << niva << " sample " << i;
        }
        if (niva >= 6.0f)
        {
            EXPECT_TRUE (kneeReached);
        }
    }
}

TEST_F (TunnelEngineTest, LevelChangesGlideOver25ms)
{
    Params p = linearRoom();
    p.blandning = 0.0f;
    const Stereo in = programme (9600, 0.5f);
    const CrossoverBands b = crossover (in);

    TunnelEngine e;
    e.prepare (kFs, p);
    Stereo out = in;
    e.process (out.l.data(), out.r.data(), 4800, p);
    p.niva = -24.0f;
    e.process (out.l.data() + 4800, out.r.data() + 4800, 4800, p);

    const double quiet = std::pow (10.0, -24.0 / 20.0);
    for (std::size_t i = 4800; i < 9600; ++i)
    {
        const double level = quiet + (1.0 - quiet) * std::exp (-(static_cast<double> (i) - 4799.0) / (0.025 * kFs));
        const double expected = (b.hiL[i] + b.low[i]) * level;
        ASSERT_NEAR (out.l[i], expected, 1e-4 * std::abs (expected) + 1e-6) << "sample " << i;
    }
}

TEST_F (TunnelEngineTest, OutputNeverReachesFullScale)
{
    Params p;
    p.niva = 6.0f;
    p.blandning = 0.5f;
    p.rost = 1.0f;
    p.kondens = 0.0f;
    p.lengd = 85.0f;
    p.vakuum = 0.0f;

    // Full-scale noise and a full-scale square wave.
    Stereo in = programme (48000, 1.0f);
    for (std::size_t i = 24000; i < in.l.size(); ++i)
        in.l[i] = in.r[i] = (i / 100) % 2 ? 1.0f : -1.0f;

    const Stereo out = runFresh (in, p);
    float peak = 0.0f;
    for (std::size_t i = 0; i < in.l.size(); ++i)
        peak = std::max ({ peak, std::abs (out.l[i]), std::abs (out.r[i]) });

    EXPECT_GT (peak, 0.99f);
    EXPECT_LT (peak, 1.0f);
}

// ---------------------------------------------------------------------------
// The tunnel

struct RoomCase
{
    float lengd, kondens;
};

class TunnelEngineRoom : public ::testing::TestWithParam<RoomCase>
{
    testsupport::FlushDenormals ftz;
};

// The loop gains are set so each pipe falls 60 dB in the decay time T; the
// Householder matrix is lossless and the wall filters never add gain, so
// the tail must fall at least that fast, and never blow up.
TEST_P (TunnelEngineRoom, ImpulseTailDecaysAtLeastAsFastAsTheDecayTime)
{
    const auto [lengd, kondens] = GetParam();
    Params p = linearRoom();
    p.lengd = lengd;
    p.kondens = kondens;
    p.blandning = 1.0f;

    const double T = decayTime (lengd, kondens);
    const int n = static_cast<int> ((0.4 + 1.5 * T) * kFs);
    Stereo in (n);
    in.l[0] = 1.0f;
    in.r[0] = -0.5f;
    const Stereo out = runFresh (in, p);

    const int window = static_cast<int> (0.1 * kFs);   // a few round trips of the longest pipe
    auto levelDb = [&] (int start)
    {
        double e = 1e-30;
        for (int i = start; i < start + window; ++i)
            e += out.l[static_cast<std::size_t> (i)] * out.l[static_cast<std::size_t> (i)]
               + out.r[static_cast<std::size_t> (i)] * out.r[static_cast<std::size_t> (i)];
        return 10.0 * std::log10 (e / window);
    };

    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (std::isfinite (out.l[static_cast<std::size_t> (i)]) && std::isfinite (out.r[static_cast<std::size_t> (i)]));
        ASSERT_LT (std::abs (out.l[static_cast<std::size_t> (i)]), 1.0f);
        ASSERT_LT (std::abs (out.r[static_cast<std::size_t> (i)]), 1.0f);
    }

    const int first = static_cast<int> (0.2 * kFs);   // the room is built up by then
    const double start = levelDb (first);
    double previous = start;
    for (int w = first + window; w + window <= n && previous > -150.0; w += window)
    {
        const double seconds = (w - first) / kFs;
        const double now = levelDb (w);
        EXPECT_LT (now, start - 60.0 * seconds / T + 6.0) << "at " << w / kFs << " s";
        EXPECT_LT (now, previous + 3.0) << "at " << w / kFs << " s";
        previous = now;
    }
    EXPECT_LT (previous, -120.0) << "the tail did not die away";
}

INSTANTIATE_TEST_SUITE_P (Rooms, TunnelEngineRoom,
    ::testing::Values (RoomCase { 5.0f, 0.0f },      // gains capped at 0.97
                       RoomCase { 29.0f, 0.4f },
                       RoomCase { 85.0f, 0.0f },     // the longest tail, 3.3 s
                       RoomCase { 85.0f, 1.0f }));

class TunnelEngineFirstEcho : public ::testing::TestWithParam<float>
{
    testsupport::FlushDenormals ftz;
};

// Until the first pipe returns come back, the Householder matrix passes half
// of each side's input straight into its pipes (left into pipes 0 and 2,
// right into 1 and 3). So the first echo on each side is 0.8 * 0.5 of its
// high band, 11 ms late on the left and 17 ms on the right (through the
// biased-tanh saturation and its 20 Hz blocker when rost is on).
TEST_P (TunnelEngineFirstEcho, IsHalfTheHighBandFromTheSidesShortestPipe)
{
    const float rost = GetParam();
    Params p = linearRoom();
    p.blandning = 1.0f;
    p.skarv = 0.0f;
    p.sirap = 0.0f;
    p.lengd = 29.0f;
    p.rost = rost;

    Stereo in (2000);
    Noise noise { 99u };
    for (std::size_t i = 0; i < 600; ++i)
    {
        in.l[i] = noise.next (0.15f);
        in.r[i] = noise.next (0.15f);
    }

    const Stereo out = runFresh (in, p);
    const CrossoverBands b = crossover (in);

    // 11 and 17 ms at 48 kHz. In single precision the read position carries
    // a few 1e-4 samples of rounding, hence the tolerance below.
    const std::size_t pipe0 = 528, pipe1 = 816;

    // Each echo is clean until some pipe's own return reaches that side:
    // pipe 0 comes round again at 2 * 11 ms, and its return reaches pipe 1's
    // tap at 11 + 17 ms.
    auto checkSide = [&] (const std::vector<float>& o, const std::vector<float>& hi, std::size_t delay, std::size_t end)
    {
        DcBlocker blocker;
        blocker.setup (20.0f, static_cast<float> (kFs));
        const double drive = 1.0 + 7.0 * rost, bias = 0.25 * rost;
        const double t0 = std::tanh (bias * drive);

        for (std::size_t i = 0; i < end; ++i)
        {
            double echo = i < delay ? 0.0 : 0.8 * 0.5 * hi[i - delay];
            if (rost > 0.0f)
            {
                const double shaped = (std::tanh ((bias + echo) * drive) - t0) / ((1.0 - t0 * t0) * drive);
                echo = blocker.tick (static_cast<float> (echo + (shaped - echo) * rost));
            }
            ASSERT_NEAR (o[i] - b.low[i], echo, 2e-5) << "sample " << i;
        }
    };

    checkSide (out.l, b.hiL, pipe0, 2 * pipe0);
    checkSide (out.r, b.hiR, pipe1, pipe0 + pipe1);
}

INSTANTIATE_TEST_SUITE_P (Rost, TunnelEngineFirstEcho, ::testing::Values (0.0f, 0.5f, 1.0f));

TEST_F (TunnelEngineTest, SplitDelaysEachSideIntoTheTunnel)
{
    // With an impulse on one side, the first wet arrival moves later by the
    // side's pre-delay (13 ms left, 19 ms right, each less one sample).
    auto firstArrival = [] (float skarv, bool leftSide)
    {
        Params p = linearRoom();
        p.blandning = 1.0f;
        p.sirap = 0.0f;
        p.skarv = skarv;
        Stereo in (4000);
        (leftSide ? in.l : in.r)[0] = 0.8f;
        const Stereo out = runFresh (in, p);
        const CrossoverBands b = crossover (in);
        for (std::size_t i = 0; i < out.l.size(); ++i)
            if (std::abs (out.l[i] - b.low[i]) > 1e-3f || std::abs (out.r[i] - b.low[i]) > 1e-3f)
                return static_cast<int> (i);
        return -1;
    };

    const int leftShift = firstArrival (1.0f, true) - firstArrival (0.0f, true);
    const int rightShift = firstArrival (1.0f, false) - firstArrival (0.0f, false);
    EXPECT_NEAR (leftShift, 0.013 * kFs - 1, 1);
    EXPECT_NEAR (rightShift, 0.019 * kFs - 1, 1);
}

// ---------------------------------------------------------------------------
// Sirap (band delay) and rost (saturation)

TEST_F (TunnelEngineTest, SirapDelaysOnlyTheMiddleBandOfTheRoom)
{
    Params p = linearRoom();
    p.blandning = 1.0f;
    const Stereo in = programme (24000, 0.3f);
    const CrossoverBands b = crossover (in);

    p.sirap = 0.0f;
    const Stereo undelayed = runFresh (in, p);
    p.sirap = 0.019f;
    EXPECT_TRUE (bitIdentical (runFresh (in, p), undelayed)) << "below 0.02 ms the band is left alone";
    p.sirap = 0.03f;
    EXPECT_FALSE (bitIdentical (runFresh (in, p), undelayed));
    p.sirap = 12.0f;
    const Stereo delayed = runFresh (in, p);

    // Rebuild the 300-800 Hz band of the undelayed room and move it by
    // 12 ms less one sample.
    Svf lo300, lo800;
    lo300.setup (300.0f, 1.4142135f, static_cast<float> (kFs));
    lo800.setup (800.0f, 1.4142135f, static_cast<float> (kFs));
    std::vector<float> mid;
    for (std::size_t i = 0; i < in.l.size(); ++i)
    {
        const float w = undelayed.l[i] - b.low[i];
        mid.push_back (lo800.tick (w - lo300.tick (w).low).low);
    }

    const std::size_t shift = static_cast<std::size_t> (0.012 * kFs) - 1;
    float bandEnergy = 0.0f;
    for (std::size_t i = 0; i < in.l.size(); ++i)
    {
        const float earlier = i >= shift ? mid[i - shift] : 0.0f;
        ASSERT_NEAR (delayed.l[i], undelayed.l[i] - mid[i] + earlier, 2e-5f) << "sample " << i;
        bandEnergy += mid[i] * mid[i];
    }
    EXPECT_GT (bandEnergy, 1.0f) << "the room had no middle band to delay";
}

TEST_F (TunnelEngineTest, RostBelowThresholdIsBitIdenticalToNoSaturation)
{
    Params p = linearRoom();
    p.blandning = 0.7f;
    const Stereo in = programme (24000, 0.8f);

    const Stereo clean = runFresh (in, p);
    p.rost = 0.0009f;
    EXPECT_TRUE (bitIdentical (runFresh (in, p), clean));

    p.rost = 0.5f;
    const Stereo rusty = runFresh (in, p);
    float diff = 0.0f;
    for (std::size_t i = 0; i < in.l.size(); ++i)
        diff = std::max (diff, std::abs (rusty.l[i] - clean.l[i]));
    EXPECT_GT (diff, 1e-2f);

    // Turning rost off again: once the glide is under the threshold the
    // room is exactly the clean one (the saturation keeps no memory in the loop).
    TunnelEngine e;
    p.rost = 0.6f;
    e.prepare (kFs, p);
    Stereo first = in, second = in;
    first.l.resize (12000);
    first.r.resize (12000);
    second.l.erase (second.l.begin(), second.l.begin() + 12000);
    second.r.erase (second.r.begin(), second.r.begin() + 12000);
    run (e, first, p);
    p.rost = 0.0f;
    const Stereo after = run (e, second, p);

    const std::size_t settled = 9000;   // 0.6 e^(-n / 1200) < 0.001 from n = 7677
    for (std::size_t i = settled; i < after.l.size(); ++i)
    {
        ASSERT_EQ (after.l[i], clean.l[i + 12000]) << "sample " << i;
        ASSERT_EQ (after.r[i], clean.r[i + 12000]) << "sample " << i;
    }
}

// ---------------------------------------------------------------------------
// Vakuum (ducking) and the followers

struct DepthCase
{
    float vakuum, level;
    bool onRight;
    float expectedGain;
};

class TunnelEngineDucking : public ::testing::TestWithParam<DepthCase>
{
    testsupport::FlushDenormals ftz;
};

// The depth grows with the square root of the level up to -12 dB and
// scales with vakuum; the louder side drives it.
TEST_P (TunnelEngineDucking, SettlesAtTheDepthForAHeldLevel)
{
    const auto [vakuum, level, onRight, expectedGain] = GetParam();
    Params p;
    p.vakuum = vakuum;

    Stereo in (2000);
    std::fill ((onRight ? in.r : in.l).begin(), (onRight ? in.r : in.l).end(), level);

    TunnelEngine e;
    e.prepare (kFs, p);
    run (e, in, p);
    EXPECT_NEAR (e.duckGain, expectedGain, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P (Depths, TunnelEngineDucking,
    ::testing::Values (DepthCase { 0.0f, 1.0f, false, 1.0f },
                       DepthCase { 1.0f, 0.25f, false, 0.0f },
                       DepthCase { 1.0f, 0.0625f, true, 0.5f },
                       DepthCase { 0.5f, 1.0f, true, 0.5f },
                       DepthCase { 0.3f, 0.01f, false, 0.94f },
                       DepthCase { 1.7f, 0.5f, false, 0.0f }));

TEST_F (TunnelEngineTest, VakuumZeroNeverDucks)
{
    Params p;
    p.vakuum = 0.0f;
    TunnelEngine e;
    e.prepare (kFs, p);
    Stereo loud = programme (64, 1.0f);
    for (int block = 0; block < 200; ++block)
    {
        run (e, loud, p);
        ASSERT_EQ (e.duckGain, 1.0f);
    }
}

TEST_F (TunnelEngineTest, WetMeterFollowsTheDuckedRoom)
{
    // Loud input with full vakuum holds the room down, and the wet meter
    // shows what is left of it, not the room before ducking.
    Params p = linearRoom();
    const Stereo loud = programme (48000, 0.8f);

    TunnelEngine open;
    open.prepare (kFs, p);
    run (open, loud, p);
    EXPECT_GT (open.wetMeter, 0.05f);

    p.vakuum = 1.0f;
    TunnelEngine ducked;
    ducked.prepare (kFs, p);
    run (ducked, loud, p);
    EXPECT_LT (ducked.duckGain, 1e-6f);
    EXPECT_LT (ducked.wetMeter, 1e-3f);
    EXPECT_EQ (ducked.inputMeter, open.inputMeter);
}

TEST_F (TunnelEngineTest, DuckingFallsInAFractionOfAMillisecondAndRecoversOverInsug)
{
    Params p;
    p.vakuum = 1.0f;
    p.insug = 100.0f;
    TunnelEngine e;
    e.prepare (kFs, p);

    // Attack: the target is 0 at once; the gain falls with a 0.3 ms time constant.
    const double attack = std::exp (-1.0 / (0.0003 * kFs));
    float l = 0.0f, r = 0.0f;
    for (int n = 1; n <= 60; ++n)
    {
        l = 0.5f;
        r = -0.5f;
        e.process (&l, &r, 1, p);
        ASSERT_NEAR (e.duckGain, std::pow (attack, n), 1e-5) << "sample " << n;
    }
    EXPECT_LT (e.duckGain, 0.02f);

    // Release: the gain follows the detector, which falls by e^3 over insug.
    const double release = std::exp (-3.0 / (0.1 * kFs));
    const int insugSamples = static_cast<int> (0.1 * kFs);
    Stereo silence (2 * insugSamples);
    for (int start = 0; start < silence.size(); start += 480)
    {
        run (e, Stereo (480), p);
        const int n = start + 480;
        const double env = 0.5 * std::pow (release, n);
        const double expected = 1.0 - std::sqrt (std::min (4.0 * env, 1.0));
        ASSERT_NEAR (e.duckGain, expected, 2e-4) << "after " << n << " samples";
        if (n == insugSamples)
        {
            EXPECT_NEAR (e.duckGain, 1.0 - std::sqrt (2.0 * std::exp (-3.0)), 2e-4);
        }
    }
}

TEST_F (TunnelEngineTest, InputMeterHoldsThePeakAndDecaysOver150ms)
{
    TunnelEngine e;
    const Params p;
    e.prepare (kFs, p);

    Stereo hit (7200);   // 150 ms
    hit.r[0] = -0.8f;
    hit.l[1] = 0.3f;
    run (e, hit, p);
    EXPECT_NEAR (e.inputMeter, 0.8 * std::exp (-(7200.0 - 1.0) / (0.15 * kFs)), 1e-5);
    EXPECT_GT (e.wetMeter, 0.0f);
}

// ---------------------------------------------------------------------------
// Robustness

struct BadSampleCase
{
    float value;
    bool bothSides;
};

class TunnelEngineBadInput : public ::testing::TestWithParam<BadSampleCase>
{
    testsupport::FlushDenormals ftz;
};

// Non-finite input counts as silence: the result is exactly that of a zero
// in its place, so nothing lodges in the loop and the audio carries on.
TEST_P (TunnelEngineBadInput, IsTakenAsSilence)
{
    const auto [value, bothSides] = GetParam();
    const Params p;
    Stereo clean = programme (24000, 0.5f);
    Stereo bad = clean;
    for (const std::size_t at : { 300u, 301u, 5000u, 12345u })
    {
        bad.l[at] = value;
        if (bothSides)
            bad.r[at] = value;
        clean.l[at] = 0.0f;
        if (bothSides)
            clean.r[at] = 0.0f;
    }

    TunnelEngine e;
    e.prepare (kFs, p);
    const Stereo out = run (e, bad, p);
    EXPECT_TRUE (bitIdentical (out, runFresh (clean, p)));
    for (std::size_t i = 0; i < out.l.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.l[i]) && std::isfinite (out.r[i])) << "sample " << i;
    EXPECT_TRUE (std::isfinite (e.inputMeter) && std::isfinite (e.wetMeter) && std::isfinite (e.duckGain));
    EXPECT_GT (e.inputMeter, 0.1f) << "the plug-in went quiet";
}

INSTANTIATE_TEST_SUITE_P (Values, TunnelEngineBadInput,
    ::testing::Values (BadSampleCase { std::numeric_limits<float>::quiet_NaN(), false },
                       BadSampleCase { std::numeric_limits<float>::quiet_NaN(), true },
                       BadSampleCase { std::numeric_limits<float>::infinity(), false },
                       BadSampleCase { -std::numeric_limits<float>::infinity(), true }));

TEST_F (TunnelEngineTest, ProcessNeitherAllocatesNorLocks)
{
    Params p;
    p.rost = 0.8f;
    TunnelEngine e;
    e.prepare (kFs, p);
    Stereo in = programme (4096, 1.0f);
    in.l[100] = std::numeric_limits<float>::quiet_NaN();

    testsupport::RealtimeGuard guard;
    for (const int blockSize : { 1, 32, 500, 4096 })
    {
        p.lengd += 10.0f;   // keep every glide moving
        p.diameter += 50.0f;
        e.process (in.l.data(), in.r.data(), blockSize, p);
    }
    EXPECT_EQ (guard.allocations(), 0);
    EXPECT_EQ (guard.frees(), 0);
    EXPECT_EQ (guard.locks(), 0);
}

TEST_F (TunnelEngineTest, StaticSettingsGiveTheSameResultForAnyBlockSize)
{
    // After prepare every glide sits on its target, so each slice computes
    // the same tunnel coefficients and the block partition cannot matter.
    Params p;
    p.rost = 0.4f;
    const Stereo in = programme (20000, 0.6f);
    const Stereo reference = runFresh (in, p, 64);

    for (const int blockSize : { 1, 31, 32, 33, 512, 4096 })
        EXPECT_TRUE (bitIdentical (runFresh (in, p, blockSize), reference)) << "block size " << blockSize;
}

struct SliceCase
{
    int blockSize, samples, slices, lastSliceStart;
};

class TunnelEngineSlices : public ::testing::TestWithParam<SliceCase>
{
    testsupport::FlushDenormals ftz;
};

// Diameter and kondens keep 85 % of their distance to the target per slice
// of 32, and slices restart with every block, so short blocks glide faster.
// Lengd glides per sample; the pipe gains follow it at each slice start.
TEST_P (TunnelEngineSlices, DiameterAndKondensGlideOncePerSlice)
{
    const auto [blockSize, samples, slices, lastSliceStart] = GetParam();
    Params p;
    p.diameter = 150.0f;
    p.kondens = 0.0f;
    p.lengd = 29.0f;
    TunnelEngine e;
    e.prepare (kFs, p);

    p.diameter = 600.0f;
    p.kondens = 1.0f;
    p.lengd = 85.0f;
    run (e, programme (samples, 0.3f), p, blockSize);

    const double remaining = std::pow (0.85, slices);
    EXPECT_NEAR (e.diameterNow, 600.0 - 450.0 * remaining, 1e-3);
    EXPECT_NEAR (e.kondensNow, 1.0 - remaining, 1e-5);

    // The pipes run on the glided values.
    const float fs = static_cast<float> (kFs);
    Svf resonator;
    resonator.setup (resonanceFrequency (e.diameterNow, fs), 0.25f, fs);
    const double lengdThen = 85.0 - 56.0 * std::exp (-lastSliceStart / (0.025 * kFs));
    const float L = static_cast<float> (lengdThen);
    const float T = decayTime (L, e.kondensNow);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (e.damping.coef[i], OnePole::coefficientFor (dampingFrequency (e.kondensNow, fs), fs));
        EXPECT_FLOAT_EQ (e.resonance.a1[i], resonator.a1);
        EXPECT_FLOAT_EQ (e.resonance.a2[i], resonator.a2);
        EXPECT_NEAR (e.feedbackGain[i], pipeFeedbackGain (L, kTubeRatio[i], T), 2e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P (Partitions, TunnelEngineSlices,
    ::testing::Values (SliceCase { 32, 64, 2, 32 },
                       SliceCase { 33, 66, 4, 65 },     // 32 + 1, twice
                       SliceCase { 512, 512, 16, 480 },
                       SliceCase { 1, 10, 10, 9 }));    // one slice per sample

TEST_F (TunnelEngineTest, AbsurdlyLoudSamplesAreSurvived)
{
    // A finite but enormous sample must not overflow the filters; after the
    // room has let go of it the output is the ordinary one again.
    const Params p;
    const Stereo clean = programme (3 * 48000, 0.3f);
    const Stereo reference = runFresh (clean, p);

    for (const float huge : { 1.0e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() })
    {
        Stereo hit = clean;
        for (std::size_t i = 1000; i < 1010; ++i)
            hit.l[i] = hit.r[i] = huge;

        TunnelEngine e;
        e.prepare (kFs, p);
        run (e, Stereo (hit.l, hit.r, 2000), p);
        for (float v : e.pipes.buffer)   // the pipes' own bound held
            ASSERT_LE (std::abs (v), 1.5f);

        e.prepare (kFs, p);
        const Stereo out = run (e, hit, p);
        for (std::size_t i = 0; i < out.l.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.l[i]) && std::isfinite (out.r[i])) << huge << " sample " << i;
            ASSERT_LT (std::abs (out.l[i]), 1.0f);
        }
        for (std::size_t i = out.l.size() - 24000; i < out.l.size(); ++i)
            ASSERT_NEAR (out.l[i], reference.l[i], 1e-4f) << huge << " sample " << i;
        EXPECT_TRUE (std::isfinite (e.inputMeter) && std::isfinite (e.wetMeter) && std::isfinite (e.duckGain));
    }
}

} // namespace
} // namespace ravlund
