#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Leaves the keyboard with the host when the editor is clicked. On Linux,
// JUCE gives its window the X input focus on every click, and passes back
// to the host none of the keys it then leaves unused: a plug-in clicked once
// would keep Space and the host's other keys. This listener notes which
// window had the keyboard while the pointer came over the editor, and gives
// it back right after each click, unless the click is in a text being
// typed. An editor whose window already had the keyboard keeps it.
class HostKeyboard : private juce::MouseListener
{
public:
    explicit HostKeyboard (juce::Component& editor);
    ~HostKeyboard() override;

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void noteFocus();

    juce::Component& editor;
    unsigned long hostFocus = 0; // an X window, or PointerRoot; 0 = none noted

    JUCE_DECLARE_NON_COPYABLE (HostKeyboard)
};
