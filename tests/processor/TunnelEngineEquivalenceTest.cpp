#include "processor/TunnelEngine.h"

#include "processor/Presets.h"
#include "reference/ReferenceTunnelEngine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>


// The shipping engine against the one-pipe-at-a-time reference it replaced:
// every factory program at three rates, sample by sample; and the resting
// engine against the same engine with resting off.

namespace ravlund
{
namespace
{

struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (std::size_t n = 0) : l (n, 0.0f), r (n, 0.0f) {}
    std::size_t size() const { return l.size(); }
};

// The shared test signal: seeded noise with a click every 250 ms.
Stereo testSignal (double rate, double seconds, float gain = 1.0f)
{
    Stereo s (static_cast<std::size_t> (rate * seconds));
    testsupport::fillNoiseWithClicks (s.l, s.r, rate, gain);
    return s;
}

Params programParams (int index)
{
    const auto& v = kPresets[index].values;
    Params p;
    p.lengd = v[0];
    p.diameter = v[1];
    p.kondens = v[2];
    p.vakuum = v[3];
    p.insug = synkToMs (v[5], v[4], 124.0f);
    p.sirap = v[6];
    p.rost = v[7];
    p.skarv = v[8];
    p.blandning = v[9];
    return p;
}

// Blocks of irregular sizes, so full slices, short ones and single samples
// all occur (both engines see the same cuts).
template <typename Engine>
Stereo render (Engine& engine, Stereo s, const Params& p, std::initializer_list<int> blocks = { 256, 32, 1, 37, 500, 7 })
{
    std::size_t start = 0;
    for (std::size_t b = 0; start < s.size(); ++b)
    {
        const auto block = static_cast<std::size_t> (*(blocks.begin() + b % blocks.size()));
        const auto n = std::min (block, s.size() - start);
        engine.process (s.l.data() + start, s.r.data() + start, static_cast<int> (n), p);
        start += n;
    }
    return s;
}

float maxDifference (const Stereo& a, const Stereo& b)
{
    float m = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max ({ m, std::abs (a.l[i] - b.l[i]), std::abs (a.r[i] - b.r[i]) });
    return m;
}

bool silent (float l, float r) { return ! (std::abs (l) > 0.0f || std::abs (r) > 0.0f); }

float dB (float x) { return 20.0f * std::log10 (std::max (x, 1.0e-30f)); }

// ---------------------------------------------------------------------------
// The shipping engine sounds like the reference. On the SSE2 path each lane
// does what the reference does for that pipe or side, in the same order, so
// the only differences come from fastTanh, which may round a saturated
// sample one step away from std::tanh; fed back through the pipes such a
// step stays far below -100 dBFS. The AVX2/FMA path fuses each a * b + c of
// the filters and pipes into one rounding, so it differs from the first
// sample by a rounding step or so, which the loop carries on; the same bound
// holds for it, and its distance to the SSE2 path is measured below.

struct EquivalenceCase
{
    double rate;
    TunnelEngine::CodePath path;
};

class TunnelEngineEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

// The baseline path is whatever vector unit the build targets: SSE2 on
// x86-64, NEON on aarch64.
const char* pathName (TunnelEngine::CodePath path)
{
#if defined(__aarch64__)
    constexpr const char* baseline = "NEON";
#else
    constexpr const char* baseline = "SSE2";
#endif
    return path == TunnelEngine::CodePath::wide ? "AVX2/FMA" : baseline;
}

// Case names say the path, so a build without it can leave those out.
std::string caseName (TunnelEngine::CodePath path)
{
    return path == TunnelEngine::CodePath::wide ? "Avx2Fma" : "Baseline";
}

TEST_P (TunnelEngineEquivalence, EveryProgramMatchesTheReferenceBelowMinus100dB)
{
    const testsupport::FlushDenormals ftz;
    const auto [rate, path] = GetParam();
    if (path == TunnelEngine::CodePath::wide && ! TunnelEngine::wideAvailable())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";

    const float bound = std::pow (10.0f, -100.0f / 20.0f);
    float worst = 0.0f;

    const Stereo in = testSignal (rate, 5.0);
    for (int program = 0; program < kNumPresets; ++program)
    {
        const Params p = programParams (program);

        reference::ReferenceTunnelEngine before;
        before.prepare (rate, p);
        TunnelEngine now;
        now.codePath = path;
        now.prepare (rate, p);

        const float difference = maxDifference (render (before, in, p), render (now, in, p));
        worst = std::max (worst, difference);
        EXPECT_LT (difference, bound) << "program " << program << ": " << dB (difference) << " dBFS";
    }
    std::printf ("%s at %.0f Hz, largest difference to the reference: %.1f dBFS\n", pathName (path), rate,
                 static_cast<double> (dB (worst)));
}

// The two code paths against each other, every program at every rate: the
// bound between machines with and without AVX2. A fused multiply-add rounds
// once where SSE2 rounds twice; measured here, the paths stay within about
// -132 dBFS of each other, over 20 dB inside the bound below.
class TunnelEnginePaths : public ::testing::TestWithParam<double> {};

TEST_P (TunnelEnginePaths, WideAndBaselineAgreeBelowMinus110dB)
{
    const testsupport::FlushDenormals ftz;
    if (! TunnelEngine::wideAvailable())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";

    const double rate = GetParam();
    const float bound = std::pow (10.0f, -110.0f / 20.0f);
    float worst = 0.0f;
    const Stereo in = testSignal (rate, 5.0);
    for (int program = 0; program < kNumPresets; ++program)
    {
        const Params p = programParams (program);
        TunnelEngine baseline, wide;
        baseline.codePath = TunnelEngine::CodePath::baseline;
        wide.codePath = TunnelEngine::CodePath::wide;
        baseline.prepare (rate, p);
        wide.prepare (rate, p);

        const float difference = maxDifference (render (baseline, in, p), render (wide, in, p));
        worst = std::max (worst, difference);
        EXPECT_LT (difference, bound) << "program " << program << ": " << dB (difference) << " dBFS";
    }
    std::printf ("at %.0f Hz, largest difference between the SSE2 and AVX2/FMA paths: %.1f dBFS\n", rate,
                 static_cast<double> (dB (worst)));
}

INSTANTIATE_TEST_SUITE_P (Rates, TunnelEnginePaths, ::testing::Values (44100.0, 48000.0, 96000.0));

INSTANTIATE_TEST_SUITE_P (RatesAndPaths, TunnelEngineEquivalence,
    ::testing::Values (EquivalenceCase { 44100.0, TunnelEngine::CodePath::baseline },
                       EquivalenceCase { 48000.0, TunnelEngine::CodePath::baseline },
                       EquivalenceCase { 96000.0, TunnelEngine::CodePath::baseline },
                       EquivalenceCase { 44100.0, TunnelEngine::CodePath::wide },
                       EquivalenceCase { 48000.0, TunnelEngine::CodePath::wide },
                       EquivalenceCase { 96000.0, TunnelEngine::CodePath::wide }),
    [] (const ::testing::TestParamInfo<EquivalenceCase>& c)
    { return caseName (c.param.path) + "At" + std::to_string (static_cast<int> (c.param.rate)) + "Hz"; });

// A hot signal (+18 dB) drives the pipes into their soft clip above 1.5 and
// the saturation hard; the bound still holds. The soft clip is discontinuous
// (1.5 becomes 1.5 tanh 1, about 1.14), so a pipe value that rounded to the
// other side of 1.5 would take the other branch and differ by far more than
// the bound. On the SSE2 path the pipe sums are computed in the reference's
// order, so they can differ only after a clipped value (fastTanh against
// std::tanh, at most two float steps apart) has gone round the loop. The
// AVX2/FMA path differs by a rounding step from the first sample on, so a
// pipe value within a step of 1.5 could take the other branch there; none
// does here, and both paths stay inside the bound (the figures are printed).
class TunnelEngineEquivalenceHot : public ::testing::TestWithParam<TunnelEngine::CodePath> {};

TEST_P (TunnelEngineEquivalenceHot, HotSignalWithEverythingSaturatedStaysBelowMinus100dB)
{
    const testsupport::FlushDenormals ftz;
    const auto path = GetParam();
    if (path == TunnelEngine::CodePath::wide && ! TunnelEngine::wideAvailable())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";

    Params p;
    p.lengd = 85.0f;
    p.kondens = 0.0f;
    p.rost = 1.0f;
    p.diameter = 600.0f;
    p.niva = 6.0f;
    const Stereo in = testSignal (48000.0, 3.0, 8.0f);

    reference::ReferenceTunnelEngine before;
    before.prepare (48000.0, p);
    const Stereo expected = render (before, in, p);

    TunnelEngine now;
    now.codePath = path;
    now.prepare (48000.0, p);

    const float difference = maxDifference (expected, render (now, in, p));
    EXPECT_LT (difference, std::pow (10.0f, -100.0f / 20.0f)) << pathName (path) << ": " << dB (difference) << " dBFS";
    std::printf ("hot signal, %s, largest difference to the reference: %.1f dBFS\n", pathName (path),
                 static_cast<double> (dB (difference)));
}

INSTANTIATE_TEST_SUITE_P (Paths, TunnelEngineEquivalenceHot,
    ::testing::Values (TunnelEngine::CodePath::baseline, TunnelEngine::CodePath::wide),
    [] (const ::testing::TestParamInfo<TunnelEngine::CodePath>& path)
    { return caseName (path.param); });

// ---------------------------------------------------------------------------
// Gliding settings. With every setting at rest much of the chain's work can
// be done once per stretch instead of once per sample; while the settings
// glide it cannot, so these cases move every setting the chain glides (and
// the slice-rate ones) block after block, and hold the engine to the
// reference sample by sample while they move. The SSE2 path is held to the
// bound above. The AVX2/FMA path fuses the glides' own step, and so does
// every path of an aarch64 build, whose engine is compiled to fuse; their delays
// glide a rounding step apart from the reference's; the interpolated reads
// turn that into differences of up to about -64 dBFS while the delays move
// (measured here, the same before the work moved per stretch). They are held
// to -60 dB: still far below hearing, and tight enough to catch a glide
// that lags or a delay read at the wrong sample.

// Params for each block of `blocks` samples: from `from` towards `to` in
// steps, then back, so that glides are under way in most blocks.
Stereo renderGliding (auto& engine, Stereo s, const Params& from, const Params& to, int block)
{
    const auto lerp = [] (float a, float b, float t) { return a + (b - a) * t; };
    std::size_t start = 0;
    for (int b = 0; start < s.size(); ++b)
    {
        // A triangle over 24 blocks, moved on every third block.
        const int phase = (b / 3) % 8;
        const float t = static_cast<float> (phase < 4 ? phase : 8 - phase) / 4.0f;
        Params p = from;
        p.lengd = lerp (from.lengd, to.lengd, t);
        p.diameter = lerp (from.diameter, to.diameter, t);
        p.kondens = lerp (from.kondens, to.kondens, t);
        p.vakuum = lerp (from.vakuum, to.vakuum, t);
        p.insug = lerp (from.insug, to.insug, t);
        p.sirap = lerp (from.sirap, to.sirap, t);
        p.rost = lerp (from.rost, to.rost, t);
        p.skarv = lerp (from.skarv, to.skarv, t);
        p.blandning = lerp (from.blandning, to.blandning, t);
        p.niva = lerp (from.niva, to.niva, t);

        const auto n = std::min (static_cast<std::size_t> (block), s.size() - start);
        engine.process (s.l.data() + start, s.r.data() + start, static_cast<int> (n), p);
        start += n;
    }
    return s;
}

struct GlideCase
{
    const char* what;
    int from, to;    // programs
    float rostTo;    // -1: the program's own
    int block;
};

class TunnelEngineEquivalenceGliding : public ::testing::TestWithParam<TunnelEngine::CodePath> {};

TEST_P (TunnelEngineEquivalenceGliding, GlidingSettingsMatchTheReference)
{
    const testsupport::FlushDenormals ftz;
    const auto path = GetParam();
    if (path == TunnelEngine::CodePath::wide && ! TunnelEngine::wideAvailable())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";

    const GlideCase cases[] = {
        { "a short pipe to a long one, 512-sample blocks", 3, 22, -1.0f, 512 },
        { "a long room to a short one, 32-sample blocks", 18, 9, -1.0f, 32 },
        { "saturation gliding in and out of its threshold, 37-sample blocks", 12, 36, 0.0f, 37 },
        { "every setting moving, single samples", 0, 29, -1.0f, 1 },
        { "a full split and band delay, 100-sample blocks", 26, 38, 1.0f, 100 },
    };

#if defined(__aarch64__)
    constexpr bool fused = true;
#else
    const bool fused = path == TunnelEngine::CodePath::wide;
#endif
    const float bound = std::pow (10.0f, (fused ? -60.0f : -100.0f) / 20.0f);
    float worst = 0.0f;
    const Stereo in = testSignal (48000.0, 2.0);
    for (const auto& c : cases)
    {
        const Params from = programParams (c.from);
        Params to = programParams (c.to);
        if (c.rostTo >= 0.0f)
            to.rost = c.rostTo;
        to.niva = -6.0f;
        to.skarv = 1.0f - from.skarv;

        reference::ReferenceTunnelEngine before;
        before.prepare (48000.0, from);
        TunnelEngine now;
        now.codePath = path;
        now.prepare (48000.0, from);

        const float difference = maxDifference (renderGliding (before, in, from, to, c.block), renderGliding (now, in, from, to, c.block));
        worst = std::max (worst, difference);
        EXPECT_LT (difference, bound) << c.what << ": " << dB (difference) << " dBFS";
    }
    std::printf ("gliding settings, %s, largest difference to the reference: %.1f dBFS\n", pathName (path),
                 static_cast<double> (dB (worst)));
}

INSTANTIATE_TEST_SUITE_P (Paths, TunnelEngineEquivalenceGliding,
    ::testing::Values (TunnelEngine::CodePath::baseline, TunnelEngine::CodePath::wide),
    [] (const ::testing::TestParamInfo<TunnelEngine::CodePath>& path)
    { return caseName (path.param); });

// ---------------------------------------------------------------------------
// Resting: after a silence longer than the tail the engine clears to zeros
// and skips its work; waking must not be heard.

struct Scene
{
    Stereo in;
    std::vector<Params> perBlock;
};

constexpr int kSceneBlock = 480;

// Two seconds of signal, eleven of silence (the room rings out, rests, and
// the settings may move during the rest), then two seconds of signal again
// from 13 s plus `resumeOffset` samples. The settings are `playing` for the
// first burst, `silent` from the start of the silence and `during` from 10 s on.
Scene restingScene (const Params& playing, const Params& silent, const Params& during, int resumeOffset = 0)
{
    Scene s;
    const double rate = 48000.0;
    const Stereo burst = testSignal (rate, 2.0);
    s.in = Stereo (static_cast<std::size_t> (rate * 15.0) + kSceneBlock);   // room for a late resume
    std::copy (burst.l.begin(), burst.l.end(), s.in.l.begin());
    std::copy (burst.r.begin(), burst.r.end(), s.in.r.begin());
    const auto resume = static_cast<std::ptrdiff_t> (rate * 13.0) + resumeOffset;
    std::copy (burst.l.begin(), burst.l.end(), s.in.l.begin() + resume);
    std::copy (burst.r.begin(), burst.r.end(), s.in.r.begin() + resume);

    const std::size_t blocks = (s.in.size() + kSceneBlock - 1) / kSceneBlock;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        const double t = static_cast<double> (b * kSceneBlock) / rate;
        s.perBlock.push_back (t >= 10.0 ? during : t >= 2.0 ? silent : playing);
    }
    return s;
}

struct SceneResult
{
    Stereo out;
    bool rested = false;
    bool silentWhileResting = true;
};

SceneResult play (const Scene& scene, bool restingAllowed, double rate = 48000.0)
{
    TunnelEngine e;
    e.restingAllowed = restingAllowed;
    e.prepare (rate, scene.perBlock.front());

    SceneResult r;
    r.out = scene.in;
    for (std::size_t b = 0; b < scene.perBlock.size(); ++b)
    {
        const std::size_t start = b * kSceneBlock;
        const int n = static_cast<int> (std::min<std::size_t> (kSceneBlock, r.out.size() - start));
        const bool restingBefore = e.isResting();
        e.process (r.out.l.data() + start, r.out.r.data() + start, n, scene.perBlock[b]);
        if (restingBefore && e.isResting())
        {
            r.rested = true;
            for (int i = 0; i < n; ++i)
                if (! silent (r.out.l[start + static_cast<std::size_t> (i)], r.out.r[start + static_cast<std::size_t> (i)]))
                    r.silentWhileResting = false;
        }
    }
    return r;
}

struct RestCase
{
    const char* what;
    Params playing, silent, during;
};

Params withRost (Params p, float rost)
{
    p.rost = rost;
    return p;
}

Params moved (Params p)
{
    p.lengd = 70.0f;
    p.diameter = 480.0f;
    p.kondens = 0.1f;
    p.vakuum = 0.9f;
    p.blandning = 0.8f;
    p.niva = -3.0f;
    p.sirap = 30.0f;
    p.skarv = 1.0f;
    return p;
}

TEST (TunnelEngineResting, WakesUpAsIfItHadNeverRested)
{
    const testsupport::FlushDenormals ftz;
    const float bound = std::pow (10.0f, -140.0f / 20.0f);

    const Params program0 = programParams (0);
    const Params silo = programParams (18);   // a long room: 80 ms pipes, 2.1 s decay
    Params siloFullVakuum = silo;
    siloFullVakuum.vakuum = 1.0f;
    const Params rostOn = withRost (program0, 0.7f), rostOff = withRost (program0, 0.0f);

    const RestCase cases[] = {
        { "static settings", program0, program0, program0 },
        { "every setting moves while resting", program0, program0, moved (program0) },
        { "a long room, vakuum turned up while resting", silo, silo, siloFullVakuum },
        // Turned off as the signal stops, the saturation's blockers keep
        // their last state; when it comes back during the rest they must
        // ring out as they would have.
        { "rost off as the signal stops, back on while resting", rostOn, rostOff, rostOn },
        { "rost turned off while resting", rostOn, rostOn, rostOff },
    };

    // Where the signal comes back (13 s lies on a block boundary): there,
    // inside a block and inside a 32-sample slice, on a slice boundary inside
    // a block, and on the last sample of a block. The whole render after
    // it is compared.
    const int resumeOffsets[] = { 0, 3 * 32 + 13, 8 * 32, kSceneBlock - 1 };

    float worst = 0.0f;
    for (const auto& c : cases)
        for (const int offset : resumeOffsets)
        {
            const Scene scene = restingScene (c.playing, c.silent, c.during, offset);
            const SceneResult full = play (scene, false);
            const SceneResult resting = play (scene, true);

            EXPECT_TRUE (resting.rested) << c.what << ", resuming " << offset << " samples after 13 s";
            EXPECT_FALSE (full.rested) << c.what;
            EXPECT_TRUE (resting.silentWhileResting) << c.what << ", resuming at +" << offset;
            const float difference = maxDifference (full.out, resting.out);
            worst = std::max (worst, difference);
            EXPECT_LT (difference, bound) << c.what << ", resuming at +" << offset << ": " << dB (difference) << " dBFS";
        }
    std::printf ("largest difference to the engine that never rests: %.1f dBFS\n", static_cast<double> (dB (worst)));
}

TEST (TunnelEngineResting, TheDecisionDoesNotDependOnTheBlockSize)
{
    const testsupport::FlushDenormals ftz;
    const Params p = programParams (0);
    Stereo in (static_cast<std::size_t> (48000 * 9));
    const Stereo burst = testSignal (48000.0, 1.0);
    std::copy (burst.l.begin(), burst.l.end(), in.l.begin());
    std::copy (burst.r.begin(), burst.r.end(), in.r.begin());
    in.l.back() = 0.25f;   // and a wake-up at the very end

    std::vector<Stereo> outs;
    for (const int block : { 1, 37, 512, 4096 })
    {
        TunnelEngine e;
        e.prepare (48000.0, p);
        bool rested = false;
        Stereo out = in;
        for (std::size_t start = 0; start < out.size(); start += static_cast<std::size_t> (block))
        {
            const int n = static_cast<int> (std::min (static_cast<std::size_t> (block), out.size() - start));
            e.process (out.l.data() + start, out.r.data() + start, n, p);
            rested = rested || e.isResting();
        }
        EXPECT_TRUE (rested) << "block " << block;
        EXPECT_FALSE (e.isResting()) << "block " << block;
        outs.push_back (out);
    }
    for (std::size_t i = 1; i < outs.size(); ++i)
        EXPECT_TRUE (outs[i].l == outs[0].l && outs[i].r == outs[0].r) << "partition " << i;
}

TEST (TunnelEngineResting, NonFiniteSamplesCountAsSilenceAndDoNotWakeIt)
{
    const testsupport::FlushDenormals ftz;
    const Params p = programParams (0);
    TunnelEngine e;
    e.prepare (48000.0, p);
    Stereo burst = testSignal (48000.0, 1.0);
    render (e, burst, p);
    render (e, Stereo (48000 * 8), p);
    ASSERT_TRUE (e.isResting());

    Stereo odd (512);
    odd.l[3] = std::numeric_limits<float>::quiet_NaN();
    odd.r[7] = std::numeric_limits<float>::infinity();
    const Stereo out = render (e, odd, p);
    EXPECT_TRUE (e.isResting());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (silent (out.l[i], out.r[i])) << i;
}

} // namespace
} // namespace ravlund
