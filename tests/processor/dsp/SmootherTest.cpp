#include "processor/dsp/Smoother.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace ravlund
{
namespace
{

TEST (Smoother, SnapPutsCurrentOnTarget)
{
    Smoother s;
    s.setup (0.025f, 48000.0f);
    s.snap (0.7f);

    EXPECT_EQ (s.current, 0.7f);
    EXPECT_EQ (s.target, 0.7f);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (s.tick(), 0.7f);
}

struct GlideCase
{
    float tau, fs, from, to;
};

class SmootherGlide : public ::testing::TestWithParam<GlideCase> {};

// After n ticks the remaining gap is coef^n of the step, and after tau
// seconds that is 1/e.
TEST_P (SmootherGlide, FollowsExponentialTowardsTarget)
{
    const auto [tau, fs, from, to] = GetParam();

    Smoother s;
    s.setup (tau, fs);
    s.snap (from);
    s.target = to;

    const int tauSamples = static_cast<int> (std::lround (tau * fs));
    const double step = static_cast<double> (to) - from;
    for (int n = 1; n <= 4 * tauSamples; ++n)
    {
        const double expected = to - step * std::exp (-n / (static_cast<double> (tau) * fs));
        ASSERT_NEAR (s.tick(), expected, 1e-4 * std::abs (step) + 1e-6) << "sample " << n;
    }
}

// Rounding stalls a plain one-pole glide up to hundreds of ulps short of its
// target, at a point that depends on where it started; it must land on the
// target itself.
TEST_P (SmootherGlide, LandsExactlyOnTheTarget)
{
    const auto [tau, fs, from, to] = GetParam();

    Smoother s;
    s.setup (tau, fs);
    s.snap (from);
    s.target = to;

    const int limit = static_cast<int> (100.0f * tau * fs);
    int n = 0;
    while (std::bit_cast<std::uint32_t> (s.current) != std::bit_cast<std::uint32_t> (to) && n < limit)
    {
        s.tick();
        ++n;
    }
    EXPECT_EQ (s.current, to) << "after " << n << " ticks";
    EXPECT_EQ (s.tick(), to);
}

TEST (Smoother, GlideStepLandsWhereRoundingWouldStall)
{
    // 28 + 1 ulp: 0.999 of an ulp away rounds back to itself.
    const float target = 28.0f;
    const float stalled = std::nextafter (target, 100.0f);
    EXPECT_EQ ((stalled - target) * 0.999f + target, stalled);
    EXPECT_EQ (glideStep (stalled, target, 0.999f), target);
    EXPECT_EQ (glideStep (target, target, 0.999f), target);
    EXPECT_EQ (glideStep (30.0f, target, 0.5f), 29.0f);
}

INSTANTIATE_TEST_SUITE_P (Glides, SmootherGlide,
    ::testing::Values (GlideCase { 0.025f, 48000.0f, 29.0f, 85.0f },
                       GlideCase { 0.04f, 44100.0f, 0.0f, 40.0f },
                       GlideCase { 0.025f, 96000.0f, 1.0f, 0.0f },
                       GlideCase { 0.025f, 22050.0f, 0.5f, 1.9952623f }));

} // namespace
} // namespace ravlund
