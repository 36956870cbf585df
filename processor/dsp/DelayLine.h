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

    // A delay split into whole samples and fraction, as read() uses it: a
    // delay that stays put is split once, not on every read.
    struct Split
    {
        int back;
        float frac;
    };

    [[gnu::always_inline]] static Split split (float delay) noexcept
    {
        const int back = static_cast<int> (delay);   // delay >= 0: truncation is floor
        return { back, delay - static_cast<float> (back) };
    }

    // The sample written `delay` writes ago (delay >= 0; 1 is the last one
    // written), between two entries by linear interpolation. The delay is
    // split into whole and fraction, not the buffer position: a float
    // position loses fraction bits as the write index grows, which made the
    // same delay sound slightly different at different write indexes.
    [[gnu::always_inline]] float read (float delay) const noexcept { return read (split (delay)); }

    [[gnu::always_inline]] float read (Split d) const noexcept { return readAt (writeIndex, d); }

    // A stretch of samples in one go, as write() one after the other.
    [[gnu::always_inline]] void write (const float* x, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            write (x[i]);
    }

    // After a stretch of `count` writes: what read() would have given right
    // after each of them, read `later` writes before the end. Exact while the
    // buffer holds the delay plus the stretch: size it for both.
    [[gnu::always_inline]] float readEarlier (Split d, int later) const noexcept { return readAt (writeIndex - later, d); }

    // The same for a whole stretch at one delay: out[k] is what read() gave
    // after the stretch's write k. Away from the buffer's end the entries
    // lie in a row, and the loop vectorises.
    [[gnu::always_inline]] void readEach (Split d, float* out, int count) const noexcept
    {
        const int newest = (writeIndex - count + 1 - d.back) & mask;   // the newer entry for write 0
        if (newest >= 1 && newest + count <= mask + 1)
        {
            const float* at = buffer.data() + newest;
            for (int k = 0; k < count; ++k)
                out[k] = at[k] + (at[k - 1] - at[k]) * d.frac;
        }
        else
        {
            for (int k = 0; k < count; ++k)
                out[k] = readEarlier (d, count - 1 - k);
        }
    }

private:
    // The read that read() gives while the write position is `after`.
    [[gnu::always_inline]] float readAt (int after, Split d) const noexcept
    {
        const float newer = buffer[static_cast<std::size_t> ((after - d.back) & mask)];
        const float older = buffer[static_cast<std::size_t> ((after - d.back - 1) & mask)];
        return newer + (older - newer) * d.frac;
    }
};

} // namespace ravlund
