#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Chance, always inside the genre: KAST draws a whole new room, a die
// re-rolls one card, KNUFF nudges what is there. The ranges lie inside the
// parameters' own, and "niva" is never touched.

namespace ravlund::randomiser
{

enum class Section { tunnel, tryck, substans };

struct Draw
{
    const char* paramID;
    float (*plain) (float f); // a draw f in [0, 1) to the plain value
};

// The parameters of one card, in drawing order.
juce::Span<const Draw> drawsOf (Section);

// "synk" from one draw: FRI 20 %, 1/32 15 %, 1/16 40 %, 1/8 20 %, 1/4 5 %.
float weightedSynk (float f);

using SetPlain = std::function<void (const char* paramID, float plainValue)>;

// One nextFloat per parameter of the section, in order, each set as its own gesture.
void drawSection (Section, juce::Random&, const SetPlain&);

// KNUFF: these, in order, each moved by 0.14 * (r - 0.5) in normalised units.
inline constexpr const char* kKnuffIds[] = { "lengd", "diameter", "kondens", "vakuum", "insug",
                                             "sirap", "rost",     "skarv",   "blandning" };
inline constexpr float kKnuffStep = 0.14f;

float nudged (float normalised, float r);

} // namespace ravlund::randomiser
