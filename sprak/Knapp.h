#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sprak
{

// The SV | EN switch in the editor's header. It paints both codes and lights
// the active one, reading the language at every paint; what a click does is
// the editor's business. The button text only names it and is never drawn.
class Knapp : public juce::Button
{
public:
    Knapp() : juce::Button ({}) {}

    juce::Colour aktiv { 0xffff8a1f };  // the active code; the outline under the mouse
    juce::Colour passiv { 0xff8b8e91 }; // the other code
    juce::Colour ram { 0xff34383b };    // the outline otherwise

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knapp)
};

} // namespace sprak
