/*
 * Turns uniform draws in [0, 1) into plain parameter values for the three cards. Each card is a
 * fixed table of parameter ID and mapping. drawSection walks that table in order and takes one
 * random float for each entry, so a given seed always gives the same room. nudged moves a
 * normalised value by a small centred step.
 */
#include "Randomiser.h"

#include <cmath>

namespace ravlund::randomiser
{

namespace
{
    // Log-uniform where the ear hears ratios (times, frequencies).
    const Draw kTunnel[] = {
        { "lengd", [] (float f) { return 8.0f * std::pow (8.75f, f); } },
        { "diameter", [] (float f) { return 160.0f * std::pow (3.25f, f); } },
        { "kondens", [] (float f) { return 0.1f + 0.7f * f; } },
    };
    // insug runs from 40 at f = 0 to 300 at f = 1, a ratio of 7.5. synk goes through the weighted
    // table instead.
    const Draw kTryck[] = {
        { "vakuum", [] (float f) { return 0.35f + 0.6f * f; } },
        { "insug", [] (float f) { return 40.0f * std::pow (7.5f, f); } },
        { "synk", weightedSynk },
        { "sirap", [] (float f) { return 2.0f + 28.0f * f; } },
    };
    // Plain linear ranges, for example blandning from 0.25 to 0.55.
    const Draw kSubstans[] = {
        { "rost", [] (float f) { return 0.6f * f; } },
        { "skarv", [] (float f) { return 0.25f + 0.75f * f; } },
        { "blandning", [] (float f) { return 0.25f + 0.3f * f; } },
    };
} // namespace

// For a value outside the three enumerators the switch falls through to an empty span, and nothing
// is drawn.
juce::Span<const Draw> drawsOf (Section section)
{
    switch (section)
    {
        case Section::tunnel: return kTunnel;
        case Section::tryck: return kTryck;
        case Section::substans: return kSubstans;
    }
    return {};
}

float weightedSynk (float f)
{
    // The weights add up to 0.95, so the last 0.05 falls through to 4. With f = 0.5: 0.5 − 0.20 =
    // 0.30, then 0.30 − 0.15 = 0.15, and 0.15 < 0.40 gives choice 2.
    const float weights[] = { 0.20f, 0.15f, 0.40f, 0.20f };
    for (int choice = 0; choice < 4; ++choice)
    {
        if (f < weights[choice])
            return static_cast<float> (choice);
        f -= weights[choice];
    }
    return 4.0f;
}

void drawSection (Section section, juce::Random& generator, const SetPlain& setPlain)
{
    for (const auto& draw : drawsOf (section))
        setPlain (draw.paramID, draw.plain (generator.nextFloat()));
}

float nudged (float normalised, float r)
{
    // An r in [0, 1) gives a move in [−0.07, 0.07). For example 0.95 with r = 0.9 gives 1.006,
    // which is clamped to 1.
    return juce::jlimit (0.0f, 1.0f, normalised + kKnuffStep * (r - 0.5f));
}

} // namespace ravlund::randomiser
