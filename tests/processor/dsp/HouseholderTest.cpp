/*
 * Checks householderReflect on four-entry vectors: it must keep the sum of squares, undo itself
 * when applied twice, spread a lone impulse and flip the all-equal vector. It rewrites its
 * argument in place, so each case is copied first.
 */
#include "processor/dsp/Householder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravlund
{
namespace
{

// Each entry is widened to double before squaring, so the sum adds little rounding of its own.
double energy (const float (&v)[4])
{
    double e = 0.0;
    for (float x : v)
        e += static_cast<double> (x) * x;
    return e;
}

TEST (Householder, KeepsEnergyAndUndoesItself)
{
    const float cases[][4] = { { 1.0f, 0.0f, 0.0f, 0.0f },
                               { 0.3f, -0.7f, 0.2f, 0.9f },
                               { -1.5f, 1.5f, -1.5f, 1.5f },
                               { 1e-3f, 2e-3f, -5e-4f, 0.0f } };

    for (const auto& c : cases)
    {
        float v[4] = { c[0], c[1], c[2], c[3] };
        householderReflect (v);
        // The tolerance scales with the input energy. For the third case, 4 × 1.5² = 9, which
        // allows 9e-6.
        EXPECT_NEAR (energy (v), energy (c), 1e-6 * energy (c));

        householderReflect (v);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (v[i], c[i], 1e-6f) << "entry " << i;
    }
}

TEST (Householder, SpreadsOneInputEquallyAndReflectsTheCommonMode)
{
    // A single excited pipe reaches the other three at -1/2 and keeps +1/2.
    float one[4] = { 1.0f, 0.0f, 0.0f, 0.0f };
    householderReflect (one);
    EXPECT_FLOAT_EQ (one[0], 0.5f);
    for (int i = 1; i < 4; ++i)
        EXPECT_FLOAT_EQ (one[i], -0.5f);

    // The all-equal vector is the reflection axis: it flips sign.
    float common[4] = { 0.25f, 0.25f, 0.25f, 0.25f };
    householderReflect (common);
    for (float x : common)
        EXPECT_FLOAT_EQ (x, -0.25f);
}

} // namespace
} // namespace ravlund
