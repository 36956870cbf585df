#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{

// A few bars of synthetic drums and a plucked tone at `tempo`, the same on
// every run: the kicks and snares show the ducking ("vakuum") at once, the
// pluck and hats show the tunnel ringing. No new sound starts in the last
// second (or half, if shorter), so the room rings out. Peaks at -6 dBFS.
juce::AudioBuffer<float> makeDemo (double sampleRate, double seconds, double tempo);

} // namespace render
