/*
 * Turns a synk choice and host tempo into the intake time in milliseconds.
 */
#include "Params.h"

#include <algorithm>
#include <cmath>

namespace ravlund
{

float synkToMs (float synkChoice, float insugMs, float bpm) noexcept
{
    const long n = std::lround (synkChoice);

    if (n <= 0)
        return insugMs;

    // At 120 bpm a bar lasts 2000 ms, so 1/8 gives 250 ms.
    const float barMs = 240000.0f / std::clamp (bpm, 40.0f, 300.0f);
    return barMs * fractionOfBar[std::min (n, 4L)];
}

} // namespace ravlund
