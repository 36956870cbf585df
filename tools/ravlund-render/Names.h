#pragma once

#include <juce_core/juce_core.h>

namespace render
{

// Names as a user types them: case and the Swedish accents do not count, so
// "gruvort", "Gruvort", "Ventilror" and "VENTILRÖR" are one name, whether the
// accents arrive composed (ö) or decomposed (o and a combining diaeresis).
juce::String foldedName (const juce::String& name);

// True when both fold to the same name. Never a prefix match.
bool sameName (const juce::String& a, const juce::String& b);

// Edits (insertions, deletions, substitutions) between two folded names.
int editsBetween (const juce::String& a, const juce::String& b);

// Up to three of `candidates` within two edits of `typed`, nearest first, each
// once: for "did you mean". Empty when none is close.
juce::StringArray closeNames (const juce::String& typed, const juce::StringArray& candidates);

// "did you mean A, B or C? " or nothing, for the front of a hint.
juce::String didYouMean (const juce::StringArray& close);

} // namespace render
