/*
 * Checks the tunnel's coefficient functions against worked numbers: the four pipe-length ratios,
 * the decay time over length and condensation, the feedback gain that makes each pipe fall 60 dB
 * in that time, the damping corner and the resonance limits. The room cases pass decayTime's
 * result straight into pipeFeedbackGain, so an error in either one shows up in the gains.
 */
#include "processor/TunnelCoefficients.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravlund
{
namespace
{

// Each ratio is a pipe's length over the middle pipe's, so pipe 2 (29/29) is exactly lengd
// milliseconds long.
TEST (TunnelCoefficients, PipeRatiosAreElevenSeventeenTwentyNineFortyThree)
{
    const float elevenths[4] = { 11.0f, 17.0f, 29.0f, 43.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (kTubeRatio[i], elevenths[i] / 29.0f) << "pipe " << i;
}

struct RoomCase
{
    float lengd, kondens, decay;
    float gains[4];
};

class TunnelRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P (TunnelRoom, DecayTimeAndPipeGains)
{
    const RoomCase& c = GetParam();

    // T is checked first because every expected gain below was worked out from these exact decay
    // values.
    const float T = decayTime (c.lengd, c.kondens);
    EXPECT_NEAR (T, c.decay, 1e-5f);

    // Defaults, pipe 2: a 29 ms delay over T = 1.168 s gives 10^(-3 * 0.029 / 1.168), about 0.842.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (pipeFeedbackGain (c.lengd, kTubeRatio[i], T), c.gains[i], 5e-4f) << "pipe " << i;
}

// In the 5 ms room, pipe 0's 1.9 ms delay would give about 0.988 uncapped, so it is held at the
// 0.97 cap.
INSTANTIATE_TEST_SUITE_P (Rooms, TunnelRoom,
    ::testing::Values (
        // defaults: T = 0.8 * 1.46
        RoomCase { 29.0f, 0.4f, 1.168f, { 0.937f, 0.904f, 0.842f, 0.775f } },
        // shortest pipes, bare walls: the two short pipes are held at 0.97
        RoomCase { 5.0f, 0.0f, 1.1f, { 0.97f, 0.97f, 0.969f, 0.955f } },
        // longest pipes, fully damped
        RoomCase { 85.0f, 1.0f, 0.525f, { 0.654f, 0.519f, 0.327f, 0.1905f } }));

TEST (TunnelCoefficients, DecayTimeSpansItsRangeAndClampsInputs)
{
    EXPECT_NEAR (decayTime (5.0f, 1.0f), 0.175f, 1e-6f);
    EXPECT_NEAR (decayTime (85.0f, 0.0f), 3.3f, 1e-6f);
    // Inputs outside 5 to 85 and 0 to 1 are clamped first, so the results equal the corner values
    // exactly.
    EXPECT_EQ (decayTime (-40.0f, -1.0f), decayTime (5.0f, 0.0f));
    EXPECT_EQ (decayTime (300.0f, 2.0f), decayTime (85.0f, 1.0f));
}

TEST (TunnelCoefficients, FeedbackGainFallsSixtyDecibelsOverTheDecayTime)
{
    // Below the cap, T / delay round trips of the loop gain make -60 dB.
    const float lengd = 60.0f, T = 2.0f;
    // With lengd 60, even the shortest pipe (22.8 ms) needs only about 0.924, under the cap, so
    // the identity holds for all four pipes.
    for (int i = 0; i < 4; ++i)
    {
        const double delaySeconds = lengd * kTubeRatio[i] * 0.001;
        const double trips = T / delaySeconds;
        const float g = pipeFeedbackGain (lengd, kTubeRatio[i], T);
        ASSERT_LT (g, kMaxFeedbackGain);
        EXPECT_NEAR (20.0 * trips * std::log10 (g), -60.0, 1e-3) << "pipe " << i;
    }
}

TEST (TunnelCoefficients, DampingFallsThreeOctavesWithCondensation)
{
    EXPECT_NEAR (dampingFrequency (0.0f, 48000.0f), 12000.0f, 1e-2f);
    // The midpoint is the geometric mean, sqrt(12000 * 1500).
    EXPECT_NEAR (dampingFrequency (0.5f, 48000.0f), 4242.6407f, 1e-2f);
    EXPECT_NEAR (dampingFrequency (1.0f, 48000.0f), 1500.0f, 1e-2f);
    EXPECT_EQ (dampingFrequency (-0.5f, 48000.0f), dampingFrequency (0.0f, 48000.0f));
    EXPECT_EQ (dampingFrequency (1.5f, 48000.0f), dampingFrequency (1.0f, 48000.0f));

    // Bare walls at 22.05 kHz would put the corner above Nyquist.
    EXPECT_FLOAT_EQ (dampingFrequency (0.0f, 22050.0f), 9922.5f);
}

TEST (TunnelCoefficients, ResonanceIsHeldToThePipeRange)
{
    EXPECT_EQ (resonanceFrequency (220.0f, 48000.0f), 220.0f);
    EXPECT_EQ (resonanceFrequency (40.0f, 48000.0f), 150.0f);
    EXPECT_EQ (resonanceFrequency (5000.0f, 48000.0f), 600.0f);
    // At a 1 kHz rate the upper limit drops to 0.45 * 1000 = 450 Hz. This is the same share of the
    // rate that holds the damping corner to 9922.5 Hz at 22.05 kHz.
    EXPECT_FLOAT_EQ (resonanceFrequency (600.0f, 1000.0f), 450.0f);
}

} // namespace
} // namespace ravlund
