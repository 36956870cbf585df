#pragma once

#include "DelayLine.h"
#include "Filters.h"

#include <experimental/simd>

#include <algorithm>
#include <cstddef>
#include <vector>

// Four single-precision values side by side: the four pipes, or a handful of
// filters that run in parallel (left and right, the three 150 Hz stages).
// The primitives below do exactly what their one-lane namesakes in Filters.h
// and Smoother.h do, in the same order of operations, on every lane at once,
// so each lane's result is bit-identical to the scalar form where multiplies
// and adds round separately (SSE2). The engine's AVX2 build fuses a * b + c
// into one rounding (FMA): cheaper, and a rounding step apart.
//
// std::experimental::simd comes with the compiler's standard library: no
// dependency, portable operators, and on x86-64 it compiles to plain SSE2,
// which every 64-bit x86 processor has. Four lanes is all the tunnel can
// fill, so wider registers would have nothing to add.

namespace ravlund
{

namespace stdx = std::experimental;
using Lanes = stdx::simd<float, stdx::simd_abi::deduce_t<float, 4>>;

using IntLanes = stdx::rebind_simd_t<int, Lanes>;

// Built in registers: going through memory would stall on store forwarding.
[[gnu::always_inline]] inline Lanes makeLanes (float a, float b, float c, float d) noexcept
{
    return Lanes ([&] (auto i) { return i == 0 ? a : i == 1 ? b : i == 2 ? c : d; });
}

// Trapezoidal state-variable filter per lane (see Svf).
struct SvfLanes
{
    Lanes ic1eq = 0.0f, ic2eq = 0.0f;
    Lanes a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 0.0f;

    struct Out
    {
        Lanes low, band, high;
    };

    // Every lane takes the design of `design`.
    [[gnu::always_inline]] void setCoefficients (const Svf& design) noexcept
    {
        a1 = design.a1;
        a2 = design.a2;
        a3 = design.a3;
        k = design.k;
    }

    [[gnu::always_inline]] void reset() noexcept
    {
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }

    [[gnu::always_inline]] Out tick (Lanes x) noexcept
    {
        const Lanes s = x - ic2eq;
        const Lanes band = a1 * ic1eq + a2 * s;
        const Lanes low = ic2eq + a2 * ic1eq + a3 * s;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * low - ic2eq;
        return { low, band, x - k * band - low };
    }
};

// One-pole low-pass per lane (see OnePole).
struct OnePoleLanes
{
    Lanes z = 0.0f, coef = 0.0f;

    [[gnu::always_inline]] Lanes tick (Lanes x) noexcept
    {
        z = x + (z - x) * coef;
        return z;
    }
};

// DC blocker per lane (see DcBlocker).
struct DcBlockerLanes
{
    Lanes x1 = 0.0f, y1 = 0.0f, R = 0.0f;

    [[gnu::always_inline]] Lanes tick (Lanes x) noexcept
    {
        const Lanes y = (x - x1) + R * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

// Exponential glides per lane (see Smoother).
struct SmootherLanes
{
    Lanes current = 0.0f, target = 0.0f, coef = 0.0f;

    [[gnu::always_inline]] Lanes tick() noexcept
    {
        current = step (current);
        return current;
    }

    // glideStep on every lane: a lane that rounding keeps from moving lands on its target.
    [[gnu::always_inline]] Lanes step (Lanes from) const noexcept
    {
        Lanes next = (from - target) * coef + target;
        stdx::where (next == from, next) = target;
        return next;
    }

    // Every lane sits exactly on its target, so a tick changes nothing.
    [[gnu::always_inline]] bool settled() const noexcept { return stdx::all_of (current == target); }
};

// Four delay lines of one length, written together and interleaved in one
// buffer: a write is one store of all four lanes. Each lane reads at its own
// fractional delay with DelayLine's interpolation.
struct PipeBank
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;

    [[gnu::always_inline]] void setMaxDelay (float samples)
    {
        DelayLine sizing;
        sizing.setMaxDelay (samples);
        mask = sizing.mask;
        buffer.assign (sizing.buffer.size() * 4, 0.0f);
        writeIndex = 0;
    }

    [[gnu::always_inline]] bool empty() const noexcept { return buffer.empty(); }

    // Entries per line.
    [[gnu::always_inline]] std::size_t length() const noexcept { return buffer.size() / 4; }

    [[gnu::always_inline]] void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    [[gnu::always_inline]] void write (Lanes y) noexcept
    {
        y.copy_to (buffer.data() + static_cast<std::size_t> (writeIndex) * 4, stdx::element_aligned);
        writeIndex = (writeIndex + 1) & mask;
    }

    // Each lane's delay split as DelayLine::split splits it (delays are >= 0).
    struct Split
    {
        IntLanes back;
        Lanes frac;
    };

    [[gnu::always_inline]] static Split split (Lanes delay) noexcept
    {
        const IntLanes back = stdx::static_simd_cast<IntLanes> (delay);
        return { back, delay - stdx::static_simd_cast<Lanes> (back) };
    }

    // Lane i is the sample written delay[i] writes ago on line i.
    [[gnu::always_inline]] Lanes read (Lanes delay) const noexcept { return read (split (delay)); }

    [[gnu::always_inline]] Lanes read (const Split& d) const noexcept { return readAt (writeIndex, d); }

    // Whether every read of the next `count` samples at these delays finds
    // what was written before them: then they can all be read ahead.
    [[gnu::always_inline]] static bool readsAhead (const Split& d, int count) noexcept { return stdx::all_of (d.back >= count); }

    // The reads of the next `count` samples, before any of their writes
    // (see readsAhead): out[k] is what read() will give at sample k. Away
    // from the buffer's end each line's entries lie at a fixed stride, so
    // the reads go straight along them.
    [[gnu::always_inline]] void readAhead (const Split& d, Lanes* out, int count) const noexcept
    {
        const IntLanes newest = (writeIndex - d.back) & mask;   // the newer entry for sample 0
        if (stdx::any_of (newest < 1 || newest + count > mask + 1))
        {
            for (int k = 0; k < count; ++k)
                out[k] = readAt (writeIndex + k, d);
            return;
        }
        const float* data = buffer.data();
        const float* at[4];
        for (std::size_t lane = 0; lane < 4; ++lane)
            at[lane] = data + newest[lane] * 4 + static_cast<int> (lane);
        for (int k = 0; k < count; ++k)
        {
            const Lanes newer ([&] (auto lane) { return at[lane][4 * k]; });
            const Lanes older ([&] (auto lane) { return at[lane][4 * k - 4]; });
            out[k] = newer + (older - newer) * d.frac;
        }
    }

private:
    // The read that read() gives while the write position is `after`.
    [[gnu::always_inline]] Lanes readAt (int after, const Split& d) const noexcept
    {
        const IntLanes newerAt = ((after - d.back) & mask) * 4;
        const IntLanes olderAt = ((after - d.back - 1) & mask) * 4;
        const float* data = buffer.data();
        const Lanes newer ([&] (auto lane) { return data[newerAt[lane] + static_cast<int> (lane)]; });
        const Lanes older ([&] (auto lane) { return data[olderAt[lane] + static_cast<int> (lane)]; });
        return newer + (older - newer) * d.frac;
    }
};

} // namespace ravlund
