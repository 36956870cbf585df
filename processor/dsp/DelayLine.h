#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ravlund
{

// Circular delay buffer with a power-of-two length, so wrapping is one AND.
// Reads interpolate linearly between the two neighbouring entries.
struct DelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;

    // Sizes the buffer for delays up to `samples` (plus a little headroom for
    // the interpolation neighbour) and clears it. The only call that allocates.
    void setMaxDelay (float samples)
    {
        const int needed = static_cast<int> (std::ceil (std::max (samples, 0.0f))) + 8;
        int size = 1;
        while (size < needed)
            size *= 2;

        buffer.assign (static_cast<std::size_t> (size), 0.0f);
        mask = size - 1;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // Reads at a fractional buffer position. Negative positions wrap through
    // the mask, so readAt (writeIndex - d) is the sample written d writes ago.
    float readAt (float pos) const noexcept
    {
        int i = static_cast<int> (pos);   // truncation, fixed up to floor below
        if (static_cast<float> (i) > pos)
            --i;

        const float frac = pos - static_cast<float> (i);
        const float a = buffer[static_cast<std::size_t> (i & mask)];
        const float b = buffer[static_cast<std::size_t> ((i + 1) & mask)];
        return a + (b - a) * frac;
    }
};

} // namespace ravlund
