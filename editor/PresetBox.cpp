#include "PresetBox.h"

void PresetBox::showPopup()
{
    // As the framework's own popup, but the result goes to chooseItem.
    auto menu = *getRootMenu();
    const int selectedId = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = (item.itemID == selectedId);

    // The look-and-feel places the popup over the box's own text label.
    juce::Label* textLabel = nullptr;
    for (auto* child : getChildren())
        if ((textLabel = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;

    auto& lf = getLookAndFeel();
    menu.setLookAndFeel (&lf);
    menu.showMenuAsync (textLabel != nullptr ? lf.getOptionsForComboBoxPopupMenu (*this, *textLabel)
                                         : juce::PopupMenu::Options().withTargetComponent (this),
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
