#pragma once

#include "PanelButtons.h"
#include "PresetBox.h"
#include "Randomiser.h"
#include "style/RavlundLookAndFeel.h"
#include "style/TunnelView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class RavlundProcessor;

// A knob's slider, which knows a wheel notch from a drag: notches in quick
// succession are one undo step, not one each.
struct KnobSlider : juce::Slider
{
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        const juce::ScopedValueSetter<bool> notch (wheeling, true);
        juce::Slider::mouseWheelMove (e, wheel);
    }

    bool wheeling = false;
};

// One knob: the rotary slider with its value box, its caption, and the
// binding to its parameter. Declared so the attachment goes first.
struct Knob
{
    KnobSlider slider;
    juce::Label caption;
    const char* paramID = nullptr;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
};

// The whole interface: title, live tunnel, three cards of knobs, level,
// presets, intake sync, the randomiser and three meters. Built once from
// Swedish source texts; a language change builds a new panel.
class RavlundPanel : public juce::Component, private juce::Timer, private juce::Slider::Listener
{
public:
    explicit RavlundPanel (RavlundProcessor&);
    ~RavlundPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Sets one parameter from a plain value as one host gesture.
    void setPlain (const char* paramID, float plainValue);

    // The 0..1 fill of a level meter: -60 dBFS empty, 0 dBFS full, linear in dB.
    static float meterFraction (float linearLevel);

    // The randomiser's actions, as the buttons run them.
    void rollAll();
    void rollSection (ravlund::randomiser::Section);
    void nudge();

    // For the tests and the tools that look inside.
    PresetBox& getPresetBox() noexcept { return presetBox; }
    juce::ComboBox& getSynkBox() noexcept { return synkBox; }
    juce::Slider* getKnob (const juce::String& paramID) const;
    const std::vector<std::unique_ptr<Knob>>& getKnobs() const noexcept { return knobs; }
    juce::Button& getKastButton() noexcept { return kastButton; }
    juce::Button& getKnuffButton() noexcept { return knuffButton; }
    juce::Button& getDice (ravlund::randomiser::Section);
    TunnelView& getTunnel() noexcept { return tunnel; }
    float getInSmoothed() const noexcept { return inSmoothed; }
    float getRoomSmoothed() const noexcept { return roomSmoothed; }
    void timerCallback() override;

    static constexpr int kCardX[3] = { 28, 348, 668 };

private:
    juce::Slider* addKnob (const char* paramID, const juce::String& caption, juce::Colour accent, bool compact);
    void fillPresetBox();
    void drawMeter (juce::Graphics&, const juce::String& label, float value, juce::Colour colour, int row);
    void presetsNoLongerMatch();
    void showProgram();
    void chooseSynk();

    // Each knob gesture (a drag, a typed value, a reset, a wheel notch) is one editor edit.
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    const Knob* knobOf (const juce::Slider*) const;

    RavlundProcessor& processor;
    RavlundLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<Knob>> knobs;
    juce::Slider *lengdKnob {}, *diameterKnob {}, *kondensKnob {}, *vakuumKnob {}, *insugKnob {}, *sirapKnob {},
        *rostKnob {}, *skarvKnob {}, *blandningKnob {}, *nivaKnob {};
    TunnelView tunnel;
    PanelButton kastButton { "KAST", 0 };
    PanelButton knuffButton { "KNUFF", 1 };
    DiceButton tunnelDice, tryckDice, substansDice;
    PresetBox presetBox;
    juce::ComboBox synkBox { {} };
    std::unique_ptr<juce::ParameterAttachment> synkAttachment;
    juce::TooltipWindow tooltipWindow { this, 600 };
    float inSmoothed = 0.0f;
    float roomSmoothed = 0.0f;
    float vakuumGain = 1.0f;
    juce::Random rng;
    int programChangesSeen = 0; // the processor's program count the preset box last followed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RavlundPanel)
};
