#include "processor/dsp/Filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace ravlund
{
namespace
{

constexpr double kPi = std::numbers::pi;

// Steady-state gain of a filter at one frequency: drives a unit sine, lets
// the transient die away, then fits a sine and cosine to the output by least
// squares (exact for any window length).
template <typename Tick>
double sineGain (Tick&& tick, double freq, double fs)
{
    const int settle = static_cast<int> (fs);   // one second
    const int window = static_cast<int> (fs / 2);
    const double w = 2.0 * kPi * freq / fs;

    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int n = 0; n < settle + window; ++n)
    {
        const double y = tick (static_cast<float> (std::sin (w * n)));
        if (n < settle)
            continue;
        const double s = std::sin (w * n), c = std::cos (w * n);
        ss += s * s; cc += c * c; sc += s * c;
        ys += y * s; yc += y * c;
    }

    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::hypot (a, b);
}

double dB (double gain) { return 20.0 * std::log10 (gain); }

// --- trapezoidal SVF -------------------------------------------------------

struct SvfCase
{
    double cutoff, k, freq, fs;
};

class SvfResponse : public ::testing::TestWithParam<SvfCase> {};

// The trapezoidal SVF is the bilinear transform of 1/(s^2 + ks + 1) (low),
// s/(..) (band) and s^2/(..) (high), so its magnitudes are the analogue ones
// at the prewarped frequency w = tan(pi f / fs) / tan(pi fc / fs).
TEST_P (SvfResponse, MatchesBilinearTransformedPrototype)
{
    const SvfCase c = GetParam();
    const double cutoff = c.cutoff, k = c.k, freq = c.freq, fs = c.fs;

    const double w = std::tan (kPi * freq / fs) / std::tan (kPi * cutoff / fs);
    const double denom = std::hypot (1.0 - w * w, k * w);

    auto gainOf = [&] (auto pick)
    {
        Svf f;
        f.setup (static_cast<float> (cutoff), static_cast<float> (k), static_cast<float> (fs));
        return sineGain ([&] (float x) { return pick (f.tick (x)); }, freq, fs);
    };

    EXPECT_NEAR (dB (gainOf ([] (Svf::Out o) { return o.low; })), dB (1.0 / denom), 0.01);
    EXPECT_NEAR (dB (gainOf ([] (Svf::Out o) { return o.band; })), dB (w / denom), 0.01);
    EXPECT_NEAR (dB (gainOf ([] (Svf::Out o) { return o.high; })), dB (w * w / denom), 0.01);
}

INSTANTIATE_TEST_SUITE_P (Designs, SvfResponse,
    ::testing::Values (SvfCase { 150, std::numbers::sqrt2, 150, 48000 },
                       SvfCase { 150, std::numbers::sqrt2, 60, 48000 },
                       SvfCase { 150, std::numbers::sqrt2, 600, 44100 },
                       SvfCase { 800, std::numbers::sqrt2, 2000, 96000 },
                       SvfCase { 220, 0.25, 220, 48000 },
                       SvfCase { 600, 0.25, 450, 22050 },
                       SvfCase { 9000, 0.25, 9000, 22050 }));   // near Nyquist, where warping matters

TEST (Svf, ButterworthSectionIsThreeDecibelsDownAtCutoff)
{
    for (const float fs : { 22050.0f, 48000.0f, 96000.0f })
    {
        Svf lp, hp;
        lp.setup (150.0f, 1.4142135f, fs);
        hp.setup (150.0f, 1.4142135f, fs);
        EXPECT_NEAR (dB (sineGain ([&] (float x) { return lp.tick (x).low; }, 150.0, fs)), -3.0103, 0.005) << fs;
        EXPECT_NEAR (dB (sineGain ([&] (float x) { return hp.tick (x).high; }, 150.0, fs)), -3.0103, 0.005) << fs;
    }
}

TEST (Svf, ScaledBandPassPeaksAtUnity)
{
    // k * band has 0 dB at the centre whatever the Q; the pipes rely on it.
    Svf f;
    f.setup (330.0f, 0.25f, 48000.0f);
    EXPECT_NEAR (0.25 * sineGain ([&] (float x) { return f.tick (x).band; }, 330.0, 48000.0), 1.0, 1e-3);
}

TEST (Svf, ResetSilencesAndRerunRepeats)
{
    Svf f;
    f.setup (300.0f, 1.4142135f, 48000.0f);

    auto run = [&]
    {
        float acc = 0.0f;
        for (int n = 0; n < 500; ++n)
        {
            const auto o = f.tick (n == 0 ? 1.0f : 0.0f);
            acc += o.low * 3.0f + o.band * 5.0f + o.high * 7.0f;
        }
        return acc;
    };

    const float first = run();
    f.reset();
    EXPECT_EQ (f.tick (0.0f).low, 0.0f);
    f.reset();
    EXPECT_EQ (run(), first);
}

// --- one-pole low-pass and DC blocker -------------------------------------

struct OnePoleCase
{
    double cutoff, freq, fs;
};

class FirstOrderResponse : public ::testing::TestWithParam<OnePoleCase> {};

TEST_P (FirstOrderResponse, LowPassMatchesItsTransferFunction)
{
    const auto [cutoff, freq, fs] = GetParam();
    OnePole f;
    f.setup (static_cast<float> (cutoff), static_cast<float> (fs));

    // H(z) = (1 - c) / (1 - c z^-1)
    const double c = f.coef;
    const auto zInv = std::polar (1.0, -2.0 * kPi * freq / fs);
    const double expected = std::abs ((1.0 - c) / (1.0 - c * zInv));

    EXPECT_NEAR (dB (sineGain ([&] (float x) { return f.tick (x); }, freq, fs)), dB (expected), 0.01);
}

TEST_P (FirstOrderResponse, DcBlockerMatchesItsTransferFunction)
{
    const auto [cutoff, freq, fs] = GetParam();
    DcBlocker f;
    f.setup (static_cast<float> (cutoff), static_cast<float> (fs));

    // H(z) = (1 - z^-1) / (1 - R z^-1)
    const double R = f.R;
    const auto zInv = std::polar (1.0, -2.0 * kPi * freq / fs);
    const double expected = std::abs ((1.0 - zInv) / (1.0 - R * zInv));

    EXPECT_NEAR (dB (sineGain ([&] (float x) { return f.tick (x); }, freq, fs)), dB (expected), 0.01);
}

INSTANTIATE_TEST_SUITE_P (Designs, FirstOrderResponse,
    ::testing::Values (OnePoleCase { 1500, 1500, 48000 },
                       OnePoleCase { 12000, 3000, 48000 },
                       OnePoleCase { 9922.5, 9000, 22050 },
                       OnePoleCase { 80, 80, 48000 },
                       OnePoleCase { 20, 10, 44100 },
                       OnePoleCase { 80, 1000, 96000 }));

TEST (OnePole, StepRisesAsOneMinusCoefficientPower)
{
    OnePole f;
    f.setup (1000.0f, 48000.0f);
    const double c = f.coef;
    EXPECT_NEAR (c, std::exp (-2.0 * kPi * 1000.0 / 48000.0), 1e-6);

    for (int n = 1; n <= 200; ++n)
    {
        const float y = f.tick (1.0f);
        ASSERT_NEAR (y, 1.0 - std::pow (c, n), 2e-6) << "sample " << n;
    }
}

TEST (DcBlocker, StepDecaysAsPoleRadiusPower)
{
    // A step is DC after its first sample: the output is R^n and tends to 0.
    DcBlocker f;
    f.setup (20.0f, 48000.0f);
    const double R = f.R;

    for (int n = 0; n < 48000; ++n)
    {
        const float y = f.tick (1.0f);
        ASSERT_NEAR (y, std::pow (R, n), 1e-4) << "sample " << n;
    }
    f.reset();
    EXPECT_EQ (f.tick (0.0f), 0.0f);
}

} // namespace
} // namespace ravlund
