#pragma once

// What the engine tests and the cost benchmark feed the reverb, and the
// floating-point mode it runs in.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace testsupport
{

// The host wrapper flushes denormals around every block; do the same here.
// x86-64 has two MXCSR bits for it (inputs and results); aarch64 one, FPCR.FZ,
// which covers both, as juce::ScopedNoDenormals sets it there.
class FlushDenormals
{
public:
    FlushDenormals()
    {
#if defined(__SSE__) || defined(_M_X64)
        saved = _mm_getcsr();
        _mm_setcsr (static_cast<unsigned int> (saved) | 0x8040u);   // flush-to-zero | denormals-are-zero
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        asm volatile ("msr fpcr, %0" : : "r"(saved | (std::uint64_t { 1 } << 24)));   // FZ
#endif
    }

    ~FlushDenormals()
    {
#if defined(__SSE__) || defined(_M_X64)
        _mm_setcsr (static_cast<unsigned int> (saved));
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
        asm volatile ("msr fpcr, %0" : : "r"(saved));
#endif
    }

    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    std::uint64_t saved = 0;
};

// Seeded noise at -18 dBFS RMS (times gain), different per side, and a click
// of 0.9 (times gain) on both sides every 250 ms, over the sides' length.
inline void fillNoiseWithClicks (std::vector<float>& left, std::vector<float>& right, double sampleRate, float gain = 1.0f)
{
    // Uniform noise in [-a, a] has an RMS of a / sqrt 3.
    const float a = gain * std::pow (10.0f, -18.0f / 20.0f) * std::sqrt (3.0f);
    std::uint32_t seed = 0x5eed1234u;
    const auto next = [&seed, a]
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return a * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
    };

    const auto clickPeriod = static_cast<std::size_t> (sampleRate / 4);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
    {
        left[i] = next();
        right[i] = next();
        if (i % clickPeriod == 0)
            left[i] = right[i] = 0.9f * gain;
    }
}

// Seeded noise whose every sample lies between one and two times the smallest
// normal float, with either sign: never silent, so the room stays awake, while
// nearly every value it leaves in the filters and pipes is subnormal.
inline void fillJustAboveSubnormal (std::vector<float>& left, std::vector<float>& right)
{
    const float smallest = std::numeric_limits<float>::min();
    std::uint32_t seed = 0x0dd5eedu;
    const auto next = [&seed, smallest]
    {
        seed = seed * 1664525u + 1013904223u;
        const float magnitude = smallest * (1.0f + static_cast<float> (seed >> 9) / 8388608.0f);
        return (seed & 0x100u) != 0 ? magnitude : -magnitude;
    };
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
    {
        left[i] = next();
        right[i] = next();
    }
}

} // namespace testsupport
