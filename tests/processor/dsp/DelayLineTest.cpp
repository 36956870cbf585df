#include "processor/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace ravlund
{
namespace
{

struct SizeCase
{
    float maxDelay;
    int expectedSize;
};

class DelayLineSizing : public ::testing::TestWithParam<SizeCase> {};

TEST_P (DelayLineSizing, IsSmallestPowerOfTwoHoldingDelayPlusEight)
{
    const auto [maxDelay, expectedSize] = GetParam();

    DelayLine line;
    line.setMaxDelay (maxDelay);

    EXPECT_EQ (static_cast<int> (line.buffer.size()), expectedSize);
    EXPECT_EQ (line.mask, expectedSize - 1);
    EXPECT_EQ (line.writeIndex, 0);
    for (float v : line.buffer)
        ASSERT_EQ (v, 0.0f);
}

// n = ceil(d) + 8, then rounded up to a power of two.
INSTANTIATE_TEST_SUITE_P (Sizes, DelayLineSizing,
    ::testing::Values (SizeCase { 0.0f, 8 },
                       SizeCase { 1.0f, 16 },
                       SizeCase { 120.0f, 128 },    // n = 128 exactly
                       SizeCase { 120.25f, 256 },   // n = 129
                       SizeCase { 0.1260345f * 48000.0f, 8192 },
                       SizeCase { 0.019f * 48000.0f, 1024 },
                       SizeCase { 0.04f * 48000.0f, 2048 }));

// A line whose samples are their own write count, so reads reveal the delay.
DelayLine rampLine (int maxDelay, int writes)
{
    DelayLine line;
    line.setMaxDelay (static_cast<float> (maxDelay));
    for (int n = 1; n <= writes; ++n)
        line.write (static_cast<float> (n));
    return line;
}

TEST (DelayLine, IntegerDelaysReturnEarlierWritesAcrossTheWrap)
{
    // 100 writes into a 32-entry buffer: the write index has wrapped three times.
    const DelayLine line = rampLine (20, 100);
    ASSERT_EQ (line.buffer.size(), 32u);

    for (int d = 1; d <= 28; ++d)
        EXPECT_EQ (line.read (static_cast<float> (d)), static_cast<float> (101 - d)) << "delay " << d;
}

TEST (DelayLine, FractionalDelaysInterpolateLinearly)
{
    const DelayLine line = rampLine (20, 100);

    // On a ramp, linear interpolation is exact: delay d reads 101 - d.
    for (float d : { 1.25f, 2.5f, 7.75f, 19.125f })
        EXPECT_FLOAT_EQ (line.read (d), 101.0f - d) << "delay " << d;

    // Between two unrelated values: a + (b - a) * frac.
    DelayLine step;
    step.setMaxDelay (4.0f);
    step.write (2.0f);
    step.write (-6.0f);
    EXPECT_FLOAT_EQ (step.read (1.75f), -6.0f + (2.0f - -6.0f) * 0.75f);
}

TEST (DelayLine, ReadsBehindIndexZeroWrapToTheEndOfTheBuffer)
{
    DelayLine line = rampLine (8, 16);   // 16 entries, written exactly once round
    ASSERT_EQ (line.writeIndex, 0);

    EXPECT_EQ (line.read (1.0f), 16.0f);
    EXPECT_EQ (line.read (16.0f), 1.0f);
    EXPECT_FLOAT_EQ (line.read (1.5f), 15.5f);
}

// A fractional delay sounds the same wherever the write index stands: the
// same two samples under it give the same value at every index.
TEST (DelayLine, AFractionalDelayReadsTheSameAtEveryWriteIndex)
{
    DelayLine line;
    line.setMaxDelay (4000.0f);   // 4096 entries
    const float delay = 2000.3371f;
    float expected = 0.0f;
    for (int n = 0; n < 3 * 4096; ++n)
    {
        // The two samples the read falls between: always 1 and -0.25.
        line.write (0.0f);
        line.buffer[static_cast<std::size_t> ((line.writeIndex - 2000) & line.mask)] = 1.0f;
        line.buffer[static_cast<std::size_t> ((line.writeIndex - 2001) & line.mask)] = -0.25f;
        const float value = line.read (delay);
        if (n == 0)
            expected = value;
        ASSERT_EQ (value, expected) << "write index " << line.writeIndex;
    }
}

TEST (DelayLine, ClearSilencesAndRewinds)
{
    DelayLine line = rampLine (20, 45);
    const std::size_t size = line.buffer.size();

    line.clear();

    EXPECT_EQ (line.buffer.size(), size);
    EXPECT_EQ (line.writeIndex, 0);
    for (float v : line.buffer)
        ASSERT_EQ (v, 0.0f);
}

} // namespace
} // namespace ravlund
