#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The factory-program list. A plain combo box reports only a change of
// selection; here choosing the entry already shown counts as a choice too,
// so a user can go back to the program they started from after editing.
// The list shows each group in a column of its own, so all of it fits a
// laptop's screen.
class PresetBox : public juce::ComboBox
{
public:
    PresetBox() : juce::ComboBox (juce::String()) {}

    void showPopup() override;

    // A choice from the list, as the popup reports it: a new entry is
    // selected (and onChange runs); the entry already shown runs onChange again.
    void chooseItem (int itemId);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
