#include "processor/DecayAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace ravlund::decay
{
namespace
{
constexpr double kFs = 48000.0;

// White noise under an exponential envelope that falls 60 dB in t60 seconds,
// starting after `delay` seconds, with steady noise at `floorDb` under it.
struct Response
{
    std::vector<float> left, right;
};

Response decayingNoise (double t60, double seconds, double delay = 0.0, double floorDb = -200.0)
{
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const auto n = static_cast<std::size_t> (seconds * kFs);
    const double floorGain = std::pow (10.0, floorDb / 20.0);
    Response r { std::vector<float> (n), std::vector<float> (n) };
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / kFs - delay;
        const double gain = t < 0.0 ? 0.0 : 0.5 * std::pow (10.0, -3.0 * t / t60);
        r.left[i] = static_cast<float> (gain * noise (rng) + floorGain * noise (rng));
        r.right[i] = static_cast<float> (gain * noise (rng) + floorGain * noise (rng));
    }
    return r;
}

TEST (DecayAnalysis, AnExponentialDecayGivesItsOwnTimeBroadbandAndInEveryBand)
{
    for (double t60 : { 0.1, 0.5, 2.0 })
    {
        const auto r = decayingNoise (t60, 1.5 * t60 + 0.5);
        const auto m = measure (r.left.data(), r.right.data(), r.left.size(), kFs);

        ASSERT_TRUE (m.t30 && m.edt) << t60;
        EXPECT_NEAR (*m.t30, t60, 0.03 * t60) << t60;
        EXPECT_NEAR (*m.edt, t60, 0.1 * t60) << t60;

        // A narrow band of noise that dies quickly is an uncertain measure:
        // bands whose bandwidth times decay time is below 16 are left out,
        // and the bound is looser than broadband.
        for (std::size_t b = 0; b < kOctaveCentres.size(); ++b)
        {
            if (0.707 * kOctaveCentres[b] * t60 < 16.0)
                continue;
            ASSERT_TRUE (m.bandT30[b].has_value()) << t60 << " s at " << kOctaveCentres[b] << " Hz";
            EXPECT_NEAR (*m.bandT30[b], t60, 0.15 * t60) << t60 << " s at " << kOctaveCentres[b] << " Hz";
        }
    }
}

TEST (DecayAnalysis, NoT30WhenTheDecayDoesNotClearTheNoiseFloorOrTheRenderEnds)
{
    // Noise 40 dB under the start: the decay meets it before falling 35 dB
    // with room to spare.
    const auto noisy = decayingNoise (0.5, 2.0, 0.0, -6.0 - 40.0);
    EXPECT_FALSE (t30 (decayCurve (energyOf (noisy.left.data(), noisy.right.data(), noisy.left.size()), kFs)).has_value());

    // 70 dB of room: measured, and the floor does not bend the result.
    const auto clean = decayingNoise (0.5, 2.0, 0.0, -6.0 - 70.0);
    const auto t = t30 (decayCurve (energyOf (clean.left.data(), clean.right.data(), clean.left.size()), kFs));
    ASSERT_TRUE (t.has_value());
    EXPECT_NEAR (*t, 0.5, 0.03);

    // A 2 s decay cut off after 0.4 s has fallen only 12 dB.
    const auto cut = decayingNoise (2.0, 0.4);
    EXPECT_FALSE (t30 (decayCurve (energyOf (cut.left.data(), cut.right.data(), cut.left.size()), kFs)).has_value());

    // Silence and nothing measure nothing, and a band above Nyquist is empty.
    const std::vector<float> silence (4800, 0.0f);
    EXPECT_FALSE (t30 (decayCurve (energyOf (silence.data(), silence.data(), silence.size()), kFs)).has_value());
    EXPECT_FALSE (firstArrival (energyOf (silence.data(), silence.data(), silence.size()), kFs).has_value());
    EXPECT_FALSE (edt (decayCurve ({}, kFs)).has_value());
    EXPECT_TRUE (octaveBandEnergy (silence.data(), silence.data(), silence.size(), 16000.0, 8000.0).empty());
}

TEST (DecayAnalysis, FirstArrivalIsTheFirstSampleWithin40dBOfThePeak)
{
    std::vector<float> left (4800, 0.0f), right (4800, 0.0f);
    left[100] = 0.001f;  // 60 dB under the peak: too quiet
    right[480] = 0.05f;  // 26 dB under: this one
    left[960] = 1.0f;
    const auto first = firstArrival (energyOf (left.data(), right.data(), left.size()), kFs);
    ASSERT_TRUE (first.has_value());
    EXPECT_DOUBLE_EQ (first->seconds, 0.01);
    EXPECT_NEAR (first->levelDb, 20.0 * std::log10 (0.05), 1e-4);
}

} // namespace
} // namespace ravlund::decay
