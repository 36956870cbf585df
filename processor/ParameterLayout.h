#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The eleven host parameters: their IDs (the only way anything reaches a
// parameter), and the value texts shown by hosts and by the knobs' boxes.
// The layout itself is RavlundProcessor::createLayout, in ParameterLayout.cpp.

namespace ravlund
{

namespace ids
{
    inline constexpr const char* lengd     = "lengd";
    inline constexpr const char* diameter  = "diameter";
    inline constexpr const char* kondens   = "kondens";
    inline constexpr const char* vakuum    = "vakuum";
    inline constexpr const char* insug     = "insug";
    inline constexpr const char* synk      = "synk";
    inline constexpr const char* sirap     = "sirap";
    inline constexpr const char* rost      = "rost";
    inline constexpr const char* skarv     = "skarv";
    inline constexpr const char* blandning = "blandning";
    inline constexpr const char* niva      = "niva";
}

// Layout (and host) order.
inline constexpr const char* kParameterIds[11] = { ids::lengd, ids::diameter, ids::kondens, ids::vakuum, ids::insug, ids::synk,
                                                   ids::sirap, ids::rost, ids::skarv, ids::blandning, ids::niva };

// Value texts. Rounding is to the nearest integer with ties to even.
juce::String wholeNumberText (float value, const char* suffix);
juce::String percentText (float fraction);
juce::String oneDecimalText (float value, const char* suffix);

// The framework's skewed range (no symmetric skew), except that normalising
// is the exact inverse of denormalising: a plain value that the parameter can
// hold normalises to a value that gives it back bit for bit. The framework's
// own pow() there misses by a few units in the last place, so a value saved,
// restored and saved again would creep a little at every round.
juce::NormalisableRange<float> skewedRange (float start, float end, float skew);

// Text entry for the percentage parameters: "40 %" means 0.4, a bare "0.4"
// also means 0.4 (a bare number is read as the fraction itself).
float percentFromText (const juce::String& text);

} // namespace ravlund
