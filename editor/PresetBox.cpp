#include "PresetBox.h"

void PresetBox::showPopup()
{
    // As the framework's own popup, but laid out by group and with the
    // result going to chooseItem.
    auto menu = *getRootMenu();
    const int selectedId = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = (item.itemID == selectedId);

    // Each heading after the first starts a column of its own. Forty
    // programs in one column are taller than a laptop screen, and the
    // framework would scroll them; a group a column (its heading on top)
    // is about a quarter of that, keeps the list's order reading down each
    // column from left to right, and shows every program at once.
    int columns = 1;
    juce::PopupMenu::Item* previous = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.isSectionHeader && previous != nullptr && ! previous->shouldBreakAfter)
        {
            previous->shouldBreakAfter = true;
            ++columns;
        }
        previous = &item;
    }

    // The rows are as tall as the box's text, as in the framework's popup.
    int rowHeight = getHeight();
    for (auto* child : getChildren())
        if (auto* text = dynamic_cast<juce::Label*> (child))
        {
            rowHeight = text->getHeight();
            break;
        }

    // Opened at the box: below it, or above where the screen has no room
    // below. The ticked program is among the rows in view, as every row is.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (selectedId)
                             .withInitiallySelectedItem (selectedId)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (columns)
                             .withStandardItemHeight (rowHeight);

    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (options,
                        juce::ModalCallbackFunction::forComponent (
                            +[] (int result, PresetBox* box)
                            {
                                if (box == nullptr)
                                    return;
                                box->hidePopup();
                                if (result != 0)
                                    box->chooseItem (result);
                            },
                            this));
}

void PresetBox::chooseItem (int itemId)
{
    if (itemId == 0)
        return;

    if (itemId != getSelectedId())
        setSelectedId (itemId, juce::sendNotificationSync);
    else if (onChange != nullptr)
        onChange();
}
