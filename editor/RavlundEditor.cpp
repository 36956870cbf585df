#include "RavlundEditor.h"

#include "processor/RavlundProcessor.h"
#include "sprak/Oversattning.h"
#include "sprak/Sprak.h"
#include "style/RavlundColours.h"

RavlundEditor::RavlundEditor (RavlundProcessor& p) : juce::AudioProcessorEditor (p), ravlundProcessor (p)
{
    languageButton.setName ("SV | EN");
    languageButton.setButtonText ("SV | EN");
    languageButton.setTooltip ("Svenska / English");
    languageButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    sprak::laddaOm();
    buildPanel();

    languageButton.aktiv = RavlundColours::amber;
    languageButton.onClick = [this]
    {
        sprak::vaxla();
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RavlundEditor> (this)]
                                         {
                                             if (safe != nullptr)
                                                 safe->buildPanel();
                                         });
    };
    addAndMakeVisible (languageButton);

    setSize (1000, 640);
}

RavlundEditor::~RavlundEditor() = default;

void RavlundEditor::buildPanel()
{
    panel.reset();
    panel = std::make_unique<RavlundPanel> (ravlundProcessor);
    sprak::oversattAllt (*panel);
    addAndMakeVisible (*panel);
    languageButton.toFront (false);
    languageButton.repaint();

    if (getWidth() > 0)
        resized();
}

void RavlundEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121314));
}

void RavlundEditor::resized()
{
    if (panel != nullptr)
        panel->setBounds (0, 0, getWidth(), getHeight());

    languageButton.setBounds (243, 26, 38, 14);
}
