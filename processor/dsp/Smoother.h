#pragma once

#include <cmath>

namespace ravlund
{

// Exponential parameter glide: each tick closes the gap to the target by the
// same fraction, reaching 1 - 1/e of a step after tau seconds.
struct Smoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coef = 0.0f;

    void setup (float tauSeconds, float sampleRate) noexcept
    {
        coef = std::exp (-1.0f / (tauSeconds * sampleRate));
    }

    void snap (float v) noexcept
    {
        current = v;
        target = v;
    }

    float tick() noexcept
    {
        current = (current - target) * coef + target;
        return current;
    }
};

} // namespace ravlund
