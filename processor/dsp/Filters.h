#pragma once

#include <cmath>
#include <numbers>

namespace ravlund
{

// Trapezoidal (zero-delay-feedback) state-variable filter: the bilinear
// transform of the analogue SVF, so cutoff and damping stay exact up to the
// frequency warping. One tick gives all three responses; k is 1/Q.
struct Svf
{
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 0.0f;

    struct Out
    {
        float low, band, high;
    };

    [[gnu::always_inline]] void setup (float cutoffHz, float damping, float sampleRate) noexcept
    {
        const float g = std::tan (std::numbers::pi_v<float> * cutoffHz / sampleRate);
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    // Takes the design of another filter and keeps this one's state.
    [[gnu::always_inline]] void copyCoefficients (const Svf& other) noexcept
    {
        a1 = other.a1;
        a2 = other.a2;
        a3 = other.a3;
        k = other.k;
    }

    [[gnu::always_inline]] void reset() noexcept
    {
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }

    [[gnu::always_inline]] Out tick (float x) noexcept
    {
        const float s = x - ic2eq;
        const float band = a1 * ic1eq + a2 * s;
        const float low = ic2eq + a2 * ic1eq + a3 * s;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * low - ic2eq;
        return { low, band, x - k * band - low };
    }
};

// One-pole low-pass (leaky integrator), unity gain at DC.
struct OnePole
{
    float z = 0.0f;
    float coef = 0.0f;

    [[gnu::always_inline]] static float coefficientFor (float cutoffHz, float sampleRate) noexcept
    {
        return std::exp (-2.0f * std::numbers::pi_v<float> * cutoffHz / sampleRate);
    }

    [[gnu::always_inline]] void setup (float cutoffHz, float sampleRate) noexcept { coef = coefficientFor (cutoffHz, sampleRate); }

    [[gnu::always_inline]] void reset() noexcept { z = 0.0f; }

    [[gnu::always_inline]] float tick (float x) noexcept
    {
        z = x + (z - x) * coef;
        return z;
    }
};

// One-pole, one-zero DC blocker: a zero at DC and a pole at R just inside the
// unit circle, i.e. a gentle first-order high-pass.
struct DcBlocker
{
    float x1 = 0.0f;
    float y1 = 0.0f;
    float R = 0.0f;

    [[gnu::always_inline]] void setup (float cutoffHz, float sampleRate) noexcept
    {
        R = std::exp (-2.0f * std::numbers::pi_v<float> * cutoffHz / sampleRate);
    }

    [[gnu::always_inline]] void reset() noexcept
    {
        x1 = 0.0f;
        y1 = 0.0f;
    }

    [[gnu::always_inline]] float tick (float x) noexcept
    {
        const float y = (x - x1) + R * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

} // namespace ravlund
