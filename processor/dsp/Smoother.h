#pragma once

#include <cmath>

namespace ravlund
{

// One step of an exponential glide. Close to the target, rounding can undo
// the step (with a coefficient near 1, hundreds of ulps away); the glide
// then lands on the target, so where it comes to rest never depends on the
// way it came there.
[[gnu::always_inline]] inline float glideStep (float current, float target, float coef) noexcept
{
    const float next = (current - target) * coef + target;
    return next < current || next > current ? next : target;
}

// Exponential parameter glide: each tick closes the gap to the target by the
// same fraction, reaching 1 - 1/e of a step after tau seconds.
struct Smoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coef = 0.0f;

    [[gnu::always_inline]] void setup (float tauSeconds, float sampleRate) noexcept
    {
        coef = std::exp (-1.0f / (tauSeconds * sampleRate));
    }

    [[gnu::always_inline]] void snap (float v) noexcept
    {
        current = v;
        target = v;
    }

    [[gnu::always_inline]] float tick() noexcept
    {
        current = glideStep (current, target, coef);
        return current;
    }
};

} // namespace ravlund
