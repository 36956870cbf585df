#pragma once

namespace ravlund
{

// Householder reflection H = I - (2/N) u u^T with u = (1, 1, 1, 1): every
// output gets an equal share of every input, the vector keeps its energy
// (H is orthogonal), and H is its own inverse. The classic lossless
// feedback matrix for a delay network.
[[gnu::always_inline]] inline void householderReflect (float (&v)[4]) noexcept
{
    const float sum = v[0] + v[1] + v[2] + v[3];
    for (float& x : v)
        x -= 0.5f * sum;
}

} // namespace ravlund
