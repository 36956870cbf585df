#include "RavlundEditor.h"

#include "HostKeyboard.h"

#include "Skala.h"
#include "processor/RavlundProcessor.h"
#include "sprak/Oversattning.h"
#include "sprak/Sprak.h"
#include "style/RavlundColours.h"

namespace
{
// Where the language button sits over the panel's header, in panel units.
const juce::Rectangle<int> kLanguageButton { 243, 26, 38, 14 };

// "Ångra KAST", or "Ångra" alone when there is nothing to take back.
juce::String menuEntry (const char* verb, const juce::String& caption)
{
    return sprak::trFras (juce::String::fromUTF8 (verb), caption);
}
} // namespace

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

    const auto chosen = skala::vald();
    applyZoom (chosen ? *chosen : defaultZoom());

    // Within its own window a click gives the editor the keyboard, for
    // Ctrl+Z. Embedded in a host's window, a click leaves the keyboard with
    // the host.
    setWantsKeyboardFocus (true);
    if (p.wrapperType == juce::AudioProcessor::wrapperType_VST3 || p.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        hostKeyboard = std::make_unique<HostKeyboard> (*this);
}

RavlundEditor::~RavlundEditor() = default;

void RavlundEditor::buildPanel()
{
    panel.reset();
    panel = std::make_unique<RavlundPanel> (ravlundProcessor);
    sprak::oversattAllt (*panel);
    addAndMakeVisible (*panel);
    panel->addMouseListener (this, false);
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
    // Everything keeps its 1000 x 640 layout and is drawn through one
    // transform, so text and the tunnel picture are drawn at the zoomed
    // resolution rather than enlarged afterwards.
    const auto transform = juce::AffineTransform::scale (static_cast<float> (zoom) / 100.0f);

    if (panel != nullptr)
    {
        panel->setBounds (0, 0, kWidth, kHeight);
        panel->setTransform (transform);
    }

    languageButton.setBounds (kLanguageButton);
    languageButton.setTransform (transform);
}

//==============================================================================
int RavlundEditor::defaultZoom() const
{
    double juceScale = 1.0;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        juceScale = display->scale;

    return skala::standard (hostScale, skala::skrivbordet(), juceScale);
}

void RavlundEditor::applyZoom (int percent)
{
    zoom = percent;

    // A VST3 view and an LV2 UI both pass a change of the editor's size on
    // to the host as its new fixed size.
    setSize (kWidth * percent / 100, kHeight * percent / 100);
    resized();
}

void RavlundEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;

    if (skala::vald())
        return;

    applyZoom (defaultZoom());

    // The VST3 wrapper restores the editor's previous bounds right after this
    // call; the size goes to the host again once it has.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RavlundEditor> (this)]
                                     {
                                         if (safe != nullptr)
                                             safe->applyZoom (safe->zoom);
                                     });
}

void RavlundEditor::chooseZoom (int percent)
{
    if (! skala::tolka (juce::String (percent)))
        return;

    skala::valj (percent);
    applyZoom (percent);
}

juce::String RavlundEditor::undoText() const { return menuEntry ("Ångra", ravlundProcessor.getUndoCaption()); }

juce::String RavlundEditor::redoText() const { return menuEntry ("Gör om", ravlundProcessor.getRedoCaption()); }

juce::PopupMenu RavlundEditor::createContextMenu()
{
    juce::PopupMenu menu;
    if (panel != nullptr)
        menu.setLookAndFeel (&panel->getLookAndFeel());
    menu.addItem (kUndoItem, undoText(), ravlundProcessor.getUndoCaption().isNotEmpty());
    menu.addItem (kRedoItem, redoText(), ravlundProcessor.getRedoCaption().isNotEmpty());
    menu.addSeparator();
    for (int step : skala::kSteg)
        menu.addItem (step, juce::String (step) + " %", true, step == zoom);
    return menu;
}

void RavlundEditor::mouseDown (const juce::MouseEvent& e)
{
    // Only the panel's own background: the knobs, boxes and buttons keep
    // their right-clicks (a caption passes its clicks to the panel, so it
    // counts as background).
    if (panel == nullptr || e.originalComponent != panel.get() || ! e.mods.isPopupMenu())
        return;

    const auto at = juce::Rectangle<int> (e.getScreenX(), e.getScreenY(), 1, 1);
    createContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (panel.get()).withTargetScreenArea (at),
                                       [safe = juce::Component::SafePointer<RavlundEditor> (this)] (int chosen)
                                       {
                                           if (safe != nullptr)
                                               safe->menuChosen (chosen);
                                       });
}

void RavlundEditor::menuChosen (int item)
{
    if (item == kUndoItem)
        ravlundProcessor.undoEdit();
    else if (item == kRedoItem)
        ravlundProcessor.redoEdit();
    else if (item > 0)
        chooseZoom (item);
}

bool RavlundEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const int code = key.getKeyCode();
    const bool z = code == 'Z' || code == 'z', y = code == 'Y' || code == 'y';

    // With nothing to undo or redo the keys are left to whoever is next in
    // line, the host's own undo included.
    if (z && ! mods.isShiftDown())
        return ravlundProcessor.undoEdit();
    if ((z && mods.isShiftDown()) || (y && ! mods.isShiftDown()))
        return ravlundProcessor.redoEdit();
    return false;
}
