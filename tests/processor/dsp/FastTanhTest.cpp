#include "processor/dsp/FastTanh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ravlund
{
namespace
{
using ArrayTanh = void (*) (const float*, float*, int);

void arrayTanhBaseline (const float* in, float* out, int count) { fastTanh (in, out, count); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The engine's AVX2/FMA build inlines the array form with that target: the
// same here, so what the compiler does with it there is what is tested.
__attribute__ ((target ("avx2,fma"))) void arrayTanhWide (const float* in, float* out, int count) { fastTanh (in, out, count); }
bool wideAvailable() { return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"); }
#else
void arrayTanhWide (const float* in, float* out, int count) { fastTanh (in, out, count); }
bool wideAvailable() { return false; }
#endif

// Every 4099th float of both signs up to where tanh is 1 and beyond, then
// the edges: 9.5, infinities, subnormals.
std::vector<float> tanhInputs()
{
    std::vector<float> values;
    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t> (20.0f); bits += 4099)
    {
        values.push_back (std::bit_cast<float> (bits));
        values.push_back (-std::bit_cast<float> (bits));
    }
    for (float special : { 9.5f, -9.5f, 9.0f, 1.0e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min() })
        values.push_back (special);
    return values;
}

// The array form against the scalar one, bit for bit: a sweep of every
// 4099th float of both signs up to where tanh is 1 and beyond (subnormals,
// 9.5, infinities), in runs of every length from 0 to 9 so that both tail
// lengths of the two-lane step come up with each value, and once as one
// long odd run. An odd count may write one entry past the end, never two.
void expectArrayMatchesScalar (ArrayTanh arrayTanh)
{
    std::vector<float> values = tanhInputs();
    if (values.size() % 2 == 0)
        values.push_back (0.5f);

    constexpr float untouched = 12345.0f;
    const auto check = [&] (std::size_t from, int count)
    {
        std::vector<float> out (static_cast<std::size_t> (count) + 2, untouched);
        arrayTanh (values.data() + from, out.data(), count);
        for (int i = 0; i < count; ++i)
        {
            const float x = values[from + static_cast<std::size_t> (i)];
            ASSERT_EQ (std::bit_cast<std::uint32_t> (out[static_cast<std::size_t> (i)]), std::bit_cast<std::uint32_t> (fastTanh (x)))
                << "x = " << x << ", entry " << i << " of " << count;
        }
        if (count % 2 == 0)
        {
            ASSERT_EQ (out[static_cast<std::size_t> (count)], untouched) << count;
        }
        ASSERT_EQ (out[static_cast<std::size_t> (count) + 1], untouched) << count;
    };

    std::vector<float> padded = values;   // the odd run's one read past the end
    padded.push_back (0.0f);
    values.swap (padded);
    const std::size_t n = values.size() - 1;

    for (int count = 0; count <= 9; ++count)
        for (std::size_t from = 0; from + static_cast<std::size_t> (count) < n; from += static_cast<std::size_t> (count) + 1)
        {
            check (from, count);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    check (0, static_cast<int> (n));
}

TEST (FastTanh, ArrayFormGivesTheScalarResultBitForBit)
{
    expectArrayMatchesScalar (arrayTanhBaseline);
}

TEST (FastTanh, ArrayFormInTheAvx2BuildGivesTheScalarResultBitForBit)
{
    if (! wideAvailable())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";
    expectArrayMatchesScalar (arrayTanhWide);
}

// The four-wide form the engine's AVX2 build uses, built both ways, against
// the scalar form bit for bit: the same sweep in one run (a multiple of
// four, as the engine pads it), then every count up to 12 on a padded array,
// where nothing beyond the next multiple of four may be written.
void fourWideBaseline (const float* in, float* out, int count) { fastTanh4 (in, out, count); }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma"))) void fourWideWide (const float* in, float* out, int count) { fastTanh4 (in, out, count); }
#else
void fourWideWide (const float* in, float* out, int count) { fastTanh4 (in, out, count); }
#endif

TEST (FastTanh, FourWideFormGivesTheScalarResultBitForBit)
{
    std::vector<float> values = tanhInputs();
    while (values.size() % 4 != 0)
        values.push_back (0.5f);

    struct Form
    {
        const char* name;
        ArrayTanh form;
    };
    for (const auto& [name, form] : { Form { "baseline", fourWideBaseline }, Form { "AVX2/FMA", fourWideWide } })
    {
        if (form == fourWideWide && ! wideAvailable())
            continue;
        std::vector<float> out (values.size());
        form (values.data(), out.data(), static_cast<int> (values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (out[i]), std::bit_cast<std::uint32_t> (fastTanh (values[i])))
                << name << ", x = " << values[i];

        constexpr float untouched = 12345.0f;
        for (int count = 0; count <= 12; ++count)
        {
            std::vector<float> shortOut (16, untouched);
            form (values.data() + 100, shortOut.data(), count);
            const int padded = (count + 3) / 4 * 4;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (shortOut[static_cast<std::size_t> (i)]),
                           std::bit_cast<std::uint32_t> (fastTanh (values[100 + static_cast<std::size_t> (i)])))
                    << name << ", count " << count;
            for (int i = padded; i < 16; ++i)
                ASSERT_EQ (shortOut[static_cast<std::size_t> (i)], untouched) << name << ", count " << count << ", entry " << i;
        }
    }
}

// Distance in representable floats (both of one sign).
std::int64_t floatsApart (float a, float b)
{
    const auto ordered = [] (float x)
    {
        const auto i = std::bit_cast<std::int32_t> (x);
        return i < 0 ? static_cast<std::int64_t> (std::numeric_limits<std::int32_t>::min()) - i : static_cast<std::int64_t> (i);
    };
    return std::abs (ordered (a) - ordered (b));
}

// Every 97th positive float from the smallest normal to 10, where tanh is 1:
// about twelve million arguments. Each result is tanh worked out in double
// precision and rounded to float: the correctly rounded value. (Checked once
// over every non-negative float, 2^31 of them: no exception. glibc's tanhf
// misses by one or two steps on about 3 % of them, so std::tanh is only a
// neighbour.)
TEST (FastTanh, IsCorrectlyRoundedAcrossTheWholeRange)
{
    const auto first = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::min());
    const auto last = std::bit_cast<std::uint32_t> (10.0f);

    std::int64_t worstFromLibm = 0;
    for (std::uint32_t bits = first; bits <= last; bits += 97)
    {
        const float x = std::bit_cast<float> (bits);
        const float fast = fastTanh (x);

        ASSERT_EQ (fast, static_cast<float> (std::tanh (static_cast<double> (x)))) << x;
        ASSERT_EQ (fastTanh (-x), -fast) << x;   // odd, exactly
        worstFromLibm = std::max (worstFromLibm, floatsApart (fast, std::tanh (x)));
    }
    EXPECT_LE (worstFromLibm, 2);
}

TEST (FastTanh, EdgesOfTheRange)
{
    EXPECT_EQ (std::bit_cast<std::uint32_t> (fastTanh (0.0f)), std::bit_cast<std::uint32_t> (0.0f));
    EXPECT_EQ (std::bit_cast<std::uint32_t> (fastTanh (-0.0f)), std::bit_cast<std::uint32_t> (-0.0f));
    EXPECT_EQ (fastTanh (1.0e-20f), 1.0e-20f);
    EXPECT_EQ (fastTanh (9.5f), 1.0f);
    EXPECT_EQ (fastTanh (-1.0e30f), -1.0f);
    EXPECT_EQ (fastTanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (fastTanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
}

} // namespace
} // namespace ravlund
