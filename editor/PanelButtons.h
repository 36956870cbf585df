#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// KAST and KNUFF: a filled (variant 0) or outlined (variant 1) amber button.
// Clicks are the panel's business.
class PanelButton : public juce::Button
{
public:
    PanelButton (const juce::String& buttonText, int variantToUse) : juce::Button (buttonText), variant (variantToUse)
    {
        setButtonText (buttonText);
    }

    const int variant;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
};

// A die's five-spot face: re-rolls one card.
class DiceButton : public juce::Button
{
public:
    DiceButton() : juce::Button ("dice") { setButtonText ("dice"); }

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiceButton)
};
