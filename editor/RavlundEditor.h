#pragma once

#include "RavlundPanel.h"
#include "sprak/Knapp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class HostKeyboard;

// The plug-in window: the 1000 x 640 panel with the SV | EN button in front
// of it, zoomed as a whole to 100 ... 200 %. A language click stores the
// choice at once and rebuilds the panel on the next turn of the message loop;
// a right-click on the panel's background offers undo, redo and the sizes.
class RavlundEditor : public juce::AudioProcessorEditor
{
public:
    explicit RavlundEditor (RavlundProcessor&);
    ~RavlundEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The host's content scale (VST3 view, LV2 UI). JUCE would scale the
    // window by it on top of everything; instead it only chooses the zoom
    // while the user has chosen none.
    void setScaleFactor (float newScale) override;

    // The panel's background, through a listener on the panel.
    void mouseDown (const juce::MouseEvent&) override;

    RavlundPanel* getPanel() const noexcept { return panel.get(); }
    juce::Button& getLanguageButton() noexcept { return languageButton; }

    // The zoom in percent, one of skala::kSteg.
    int getZoom() const noexcept { return zoom; }

    // What a choice in the size menu does: store it and resize to it.
    void chooseZoom (int percent);

    // The right-click menu: undo and redo, each naming what it would take
    // back (greyed out when there is nothing), then the sizes.
    juce::PopupMenu createContextMenu();

    // Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo. False, leaving the key
    // to the host, when there is nothing to undo or redo.
    bool keyPressed (const juce::KeyPress&) override;

    // What the menu's undo and redo entries say, in the current language.
    juce::String undoText() const;
    juce::String redoText() const;

    static constexpr int kUndoItem = 1, kRedoItem = 2; // the sizes are their percentages

    static constexpr int kWidth = 1000, kHeight = 640;

private:
    void buildPanel();
    void applyZoom (int percent);
    void menuChosen (int item);
    int defaultZoom() const;

    RavlundProcessor& ravlundProcessor;
    std::unique_ptr<RavlundPanel> panel;
    sprak::Knapp languageButton;
    int zoom = 100;
    std::optional<double> hostScale;
    std::unique_ptr<HostKeyboard> hostKeyboard; // only in a host's window

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RavlundEditor)
};
