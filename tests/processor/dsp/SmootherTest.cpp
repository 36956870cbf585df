#include "processor/dsp/Smoother.h"

#include <gtest/gtest.h>

#include <cmath>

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

INSTANTIATE_TEST_SUITE_P (Glides, SmootherGlide,
    ::testing::Values (GlideCase { 0.025f, 48000.0f, 29.0f, 85.0f },
                       GlideCase { 0.04f, 44100.0f, 0.0f, 40.0f },
                       GlideCase { 0.025f, 96000.0f, 1.0f, 0.0f },
                       GlideCase { 0.025f, 22050.0f, 0.5f, 1.9952623f }));

} // namespace
} // namespace ravlund
