#pragma once

#include <juce_graphics/juce_graphics.h>

// The one palette everything in the editor is painted from. All opaque; a
// translucent shade is always one of these with withAlpha applied.
namespace RavlundColours
{
    inline const juce::Colour bg     { 0xff0e0f11 }; // darkest background
    inline const juce::Colour panel  { 0xff17181b }; // panel surfaces, popup menus
    inline const juce::Colour card   { 0xff1c1e22 }; // knob cards
    inline const juce::Colour well   { 0xff0b0c0d }; // sunken fields, the tunnel view
    inline const juce::Colour edge   { 0xff2a2d32 }; // hairlines
    inline const juce::Colour edgeHi { 0xff3a3e45 }; // raised outlines
    inline const juce::Colour amber  { 0xffffb23f }; // main accent
    inline const juce::Colour cold   { 0xff9fd3e6 }; // cool accent: damp walls
    inline const juce::Colour rust   { 0xffd9673a }; // warning accent: deep ducking
    inline const juce::Colour white  { 0xfff2f4f6 }; // knob pointer, titles
    inline const juce::Colour text   { 0xffc9ced3 }; // normal text, read-outs
    inline const juce::Colour grey   { 0xff8a9097 }; // captions and labels
    inline const juce::Colour dim    { 0xff5e636a }; // faint text
}
