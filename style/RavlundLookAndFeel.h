#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look: a dark V4 scheme in the RAVLUND palette, our own knob and
// closed combo box, and the fonts of menus, combo boxes and value boxes.
// Everything else (popup menus, tooltips, scroll bars) stays V4's.
//
// A knob takes its accent from the slider property "accent": the colour's
// 32-bit ARGB value held in a 64-bit integer. Without it the knob is amber.
class RavlundLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RavlundLookAndFeel();
    ~RavlundLookAndFeel() override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // The knob's own shades, used nowhere else.
    static juce::Colour knobTrack() { return juce::Colour (0xff2c2f35); }
    static juce::Colour knobBody() { return juce::Colour (0xff25282d); }

    // The accent a knob is drawn in (see above).
    static juce::Colour accentOf (const juce::Slider&);

    // How much of a knob's accent and pointer shows: disabled knobs fade.
    static constexpr float kDisabledAlpha = 0.35f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RavlundLookAndFeel)
};
