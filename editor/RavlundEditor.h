#pragma once

#include "RavlundPanel.h"
#include "sprak/Knapp.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in window: a fixed 1000 x 640 panel with the SV | EN button in
// front of it. A language click stores the choice at once and rebuilds the
// panel on the next turn of the message loop.
class RavlundEditor : public juce::AudioProcessorEditor
{
public:
    explicit RavlundEditor (RavlundProcessor&);
    ~RavlundEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    RavlundPanel* getPanel() const noexcept { return panel.get(); }
    juce::Button& getLanguageButton() noexcept { return languageButton; }

private:
    void buildPanel();

    RavlundProcessor& ravlundProcessor;
    std::unique_ptr<RavlundPanel> panel;
    sprak::Knapp languageButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RavlundEditor)
};
