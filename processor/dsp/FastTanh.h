#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <experimental/simd>

namespace ravlund
{

namespace tanhdetail
{
    // 2 |x| = k ln 2 + r, |r| <= ln 2 / 2.
    constexpr double invLn2 = 1.4426950408889634;
    constexpr double ln2Hi = 0.6931471803691238;     // ln 2 split in two, so k * ln2Hi is exact
    constexpr double ln2Lo = 1.9082149292705877e-10;
    constexpr double roundingShift = 6755399441055744.0;   // 1.5 * 2^52: adding it rounds to an integer

    // expm1 (r) for |r| <= 0.35 (Estrin's scheme keeps the dependency chain
    // short), for one double or a vector of them. By reference: a 32-byte
    // vector passed by value draws a warning about the calling convention
    // wherever AVX is off, though this is never called.
    template <typename Double>
    [[gnu::always_inline]] inline void expm1Reduced (const Double& r, Double& result) noexcept
    {
        const Double r2 = r * r;
        const Double r4 = r2 * r2;
        const Double r8 = r4 * r4;
        const Double p23 = 1.0 / 2.0 + r * (1.0 / 6.0);
        const Double p45 = 1.0 / 24.0 + r * (1.0 / 120.0);
        const Double p67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
        const Double p89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
        const Double p1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
        const Double high = r4 * (p45 + r2 * p67) + r8 * (p89 + r2 * p1011);
        result = r + (r2 * p23 + high);
    }
} // namespace tanhdetail

// tanh in single precision without libm: tanh |x| = e / (e + 2) with
// e = expm1 (2 |x|), worked out in double precision (2^k times a degree-11
// Taylor polynomial on |r| <= ln 2 / 2, error below 1e-14), so the result
// rounded to float is the correctly rounded tanh: checked against tanh in
// double precision for every non-negative float. (glibc's tanhf is off by
// up to two steps for about 3 % of them.) It costs a fraction of tanhf,
// which spends most of its time in expm1f.
[[gnu::always_inline]] inline float fastTanh (float x) noexcept
{
    const double a = std::fabs (static_cast<double> (x));

    // From 9.01 on, tanh rounds to 1 in single precision; NaN passes through.
    if (! (a < 9.5))
        return a > 0.0 ? std::copysign (1.0f, x) : x;

    using namespace tanhdetail;

    const double y = 2.0 * a;
    const double kd = (y * invLn2 + roundingShift) - roundingShift;
    const double r = (y - kd * ln2Hi) - kd * ln2Lo;

    double p;
    expm1Reduced (r, p);

    // 2^k built from its exponent bits; k is 0..27 here.
    const auto k = static_cast<std::uint64_t> (static_cast<std::int64_t> (kd));
    const std::uint64_t bits = (k + 1023u) << 52;
    double twoK;
    std::memcpy (&twoK, &bits, sizeof (twoK));

    const double em1 = twoK * p + (twoK - 1.0);
    return std::copysign (static_cast<float> (em1 / (em1 + 2.0)), x);
}

// fastTanh over an array, two values per step in double precision (SSE2):
// each result is exactly what fastTanh gives for that value. Always inlined,
// like the scalar form, so the engine's AVX2 build runs its own copy. For finite and
// infinite values; the array form does not pass NaN through. An odd count
// reads and writes one entry past it, so the arrays must have room for it.
[[gnu::always_inline]] inline void fastTanh (const float* in, float* out, int count) noexcept
{
    namespace stdx = std::experimental;
    using Doubles = stdx::simd<double, stdx::simd_abi::deduce_t<double, 2>>;
    using Bits = stdx::rebind_simd_t<std::uint64_t, Doubles>;

    using namespace tanhdetail;

    for (int i = 0; i < count; i += 2)
    {
        const Doubles x ([&] (auto lane) { return static_cast<double> (in[i + static_cast<int> (lane)]); });

        // tanh (9.5) rounds to 1 in single precision, as does all beyond.
        const Doubles a = stdx::min (stdx::abs (x), Doubles (9.5));
        const Doubles y = 2.0 * a;
        const Doubles shifted = y * invLn2 + roundingShift;
        const Doubles kd = shifted - roundingShift;
        const Doubles r = (y - kd * ln2Hi) - kd * ln2Lo;

        Doubles p;
        expm1Reduced (r, p);

        // The low bits of `shifted` hold k; moved into the exponent they give 2^k.
        const Bits exponent = (stdx::__proposed::simd_bit_cast<Bits> (shifted) << 52) + (std::uint64_t { 1023 } << 52);
        const Doubles twoK = stdx::__proposed::simd_bit_cast<Doubles> (exponent);

        const Doubles em1 = twoK * p + (twoK - 1.0);
        const Doubles t = stdx::copysign (em1 / (em1 + 2.0), x);
        out[i] = static_cast<float> (t[0]);
        out[i + 1] = static_cast<float> (t[1]);
    }
}

// The same, four values per step: what the engine's AVX2 build runs, where
// one register holds four doubles. std::experimental::simd picks its
// registers for the whole file (SSE2), so this form is written with the
// compiler's own vector types, which GCC and Clang both have; elsewhere they
// become two steps of two. A count that is not a multiple of four reads and
// writes up to three entries past it, so the arrays must have room for them.
[[gnu::always_inline]] inline void fastTanh4 (const float* in, float* out, int count) noexcept
{
    using Doubles = double __attribute__ ((vector_size (32)));
    using Bits = std::uint64_t __attribute__ ((vector_size (32)));
    using Floats = float __attribute__ ((vector_size (16)));

    using namespace tanhdetail;

    constexpr std::uint64_t signBit = std::uint64_t { 1 } << 63;
    for (int i = 0; i < count; i += 4)
    {
        Floats narrow;
        std::memcpy (&narrow, in + i, sizeof (narrow));
        const Doubles x = __builtin_convertvector (narrow, Doubles);
        const Bits sign = (Bits) (x) & signBit;

        // tanh (9.5) rounds to 1 in single precision, as does all beyond.
        const Doubles absolute = (Doubles) ((Bits) (x) & ~signBit);
        const Bits below = (Bits) (absolute < 9.5);   // all ones where true
        const Doubles ceiling = Doubles {} + 9.5;
        const Bits held = ((Bits) (absolute) & below) | ((Bits) (ceiling) & ~below);
        const Doubles a = (Doubles) (held);

        const Doubles y = 2.0 * a;
        const Doubles shifted = y * invLn2 + roundingShift;
        const Doubles kd = shifted - roundingShift;
        const Doubles r = (y - kd * ln2Hi) - kd * ln2Lo;

        Doubles p;
        expm1Reduced (r, p);

        // The low bits of `shifted` hold k; moved into the exponent they give 2^k.
        const Bits exponent = ((Bits) (shifted) << 52) + (std::uint64_t { 1023 } << 52);
        const Doubles twoK = (Doubles) (exponent);

        const Doubles em1 = twoK * p + (twoK - 1.0);
        const Doubles magnitude = em1 / (em1 + 2.0);
        const Bits signedBits = (Bits) (magnitude) | sign;
        const Floats result = __builtin_convertvector ((Doubles) (signedBits), Floats);
        std::memcpy (out + i, &result, sizeof (result));
    }
}
} // namespace ravlund
