/*
 * Turns the tunnel's settings into a damping corner, a resonance centre, a room decay time and
 * per-pipe loop gains.
 */
#include "TunnelCoefficients.h"

#include <algorithm>
#include <cmath>

namespace ravlund
{

float dampingFrequency (float kondens, float sampleRate) noexcept
{
    // kondens 0.5 gives 12000 * 0.125^0.5, about 4243 Hz.
    const float fd = 12000.0f * std::pow (0.125f, std::clamp (kondens, 0.0f, 1.0f));
    return std::min (fd, 0.45f * sampleRate);
}

float decayTime (float lengdMs, float kondens) noexcept
{
    const float z = std::clamp ((lengdMs - 5.0f) / 80.0f, 0.0f, 1.0f);
    // lengd 45 ms and kondens 0.5 give z = 0.5, so 1.0 * 1.275 = 1.275 s.
    return (0.5f + z) * (2.2f - 1.85f * std::clamp (kondens, 0.0f, 1.0f));
}

float pipeFeedbackGain (float lengdMs, float ratio, float decaySeconds) noexcept
{
    // A 29 ms pipe with a 1 s decay gets 10^(-0.087), about 0.82.
    return std::min (std::pow (10.0f, lengdMs * ratio * 0.001f * -3.0f / decaySeconds), kMaxFeedbackGain);
}

float resonanceFrequency (float diameterHz, float sampleRate) noexcept
{
    return std::min (std::clamp (diameterHz, 150.0f, 600.0f), 0.45f * sampleRate);
}

} // namespace ravlund
