#pragma once

#include "Failure.h"
#include "processor/DecayAnalysis.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace render
{

// Energy decay curves, dB against seconds, with a legend and a title: the
// octave bands of one impulse response, or the programs of one group.
struct PlotCurve
{
    juce::String name;
    const ravlund::decay::DecayCurve* curve;
};

juce::Image plotDecay (const juce::String& title, const std::vector<PlotCurve>& curves);

// Writes the image as a PNG, complete or not at all.
std::optional<Failure> writePng (const juce::Image& image, const juce::File& target);

} // namespace render
