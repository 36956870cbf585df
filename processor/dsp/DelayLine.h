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
    [[gnu::always_inline]] void setMaxDelay (float samples)
    {
        const int needed = static_cast<int> (std::ceil (std::max (samples, 0.0f))) + 8;
        int size = 1;
        while (size < needed)
            size *= 2;

        buffer.assign (static_cast<std::size_t> (size), 0.0f);
        mask = size - 1;
        writeIndex = 0;
    }

    [[gnu::always_inline]] void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    [[gnu::always_inline]] void write (float x) noexcept
    {
        buffer[static_cast<std::size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // The sample written `delay` writes ago (delay >= 0; 1 is the last one
    // written), between two entries by linear interpolation. The delay is
    // split into whole and fraction, not the buffer position: a float
    // position loses fraction bits as the write index grows, which made the
    // same delay sound slightly different at different write indexes.
    [[gnu::always_inline]] float read (float delay) const noexcept
    {
        const int back = static_cast<int> (delay);   // delay >= 0: truncation is floor
        const float frac = delay - static_cast<float> (back);
        const float newer = buffer[static_cast<std::size_t> ((writeIndex - back) & mask)];
        const float older = buffer[static_cast<std::size_t> ((writeIndex - back - 1) & mask)];
        return newer + (older - newer) * frac;
    }
};

} // namespace ravlund
