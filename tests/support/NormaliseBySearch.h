#pragma once

// The plain binary search over all normalised values that a skewed range's
// normalising replaced: ~30 denormalisations per call, always right. Kept as
// the test's reference and the benchmark's "before".

#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cstdint>

namespace testsupport
{
inline float normaliseBySearch (const juce::NormalisableRange<float>& framework, float plain)
{
    const auto toFloat = [] (std::uint32_t bits) { return std::bit_cast<float> (bits); };
    std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t> (1.0f);

    if (! (framework.convertFrom0to1 (1.0f) > plain))
        return plain >= framework.end ? 1.0f : framework.convertTo0to1 (plain);

    while (lo < hi)
    {
        const auto mid = lo + (hi - lo) / 2;
        if (framework.convertFrom0to1 (toFloat (mid)) >= plain)
            hi = mid;
        else
            lo = mid + 1;
    }

    if (lo > 0 && plain - framework.convertFrom0to1 (toFloat (lo - 1)) < framework.convertFrom0to1 (toFloat (lo)) - plain)
        --lo;
    return toFloat (lo);
}
} // namespace testsupport
