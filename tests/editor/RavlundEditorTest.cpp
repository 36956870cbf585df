/*
 * Tests the editor without a display through EditorFixture. It covers the fixed layout and child
 * order, the header pixels, and the texts in both languages with the deferred rebuild after the
 * language button. It also covers the preset box's link to the processor's program, knob and
 * readout behaviour, painted colours, and which undo keys the editor takes. Most tests drive the
 * panel directly, calling timerCallback, rollAll, chooseItem or a button's onClick instead of
 * waiting for timers or clicks, so each step's effect can be checked at once. Snapshots are taken
 * at scale 1 from the 1000 × 640 editor, so pixel coordinates equal layout coordinates.
 */
#include "EditorFixture.h"

#include "HeaderPixels.h"
#include "style/PixelHelpers.h"
#include "style/RavlundColours.h"

using testsupport::param;
using testsupport::setPlain;

namespace
{
juce::Rectangle<int> bounds (int x, int y, int w, int h) { return { x, y, w, h }; }

// Item texts in index order, so a whole ComboBox can be compared as one vector.
std::vector<juce::String> comboItems (const juce::ComboBox& box)
{
    std::vector<juce::String> items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back (box.getItemText (i));
    return items;
}
} // namespace

TEST_F (EditorFixture, FixedSizeAndLayout)
{
    openEditor ("sv");
    // No zoom is stored, so the editor opens at 100 % and these are the base layout sizes.
    EXPECT_EQ (editor->getBounds(), bounds (0, 0, 1000, 640));
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (panel().getBounds(), bounds (0, 0, 1000, 640));
    EXPECT_EQ (editor->getLanguageButton().getBounds(), bounds (243, 26, 38, 14));
    // The language button is a child of the editor, not the panel, and must be its last child so
    // it is drawn over the panel.
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->getLanguageButton()), editor->getNumChildComponents() - 1)
        << "the language button stays in front";

    // The panel fills the editor from (0, 0), so these panel-relative bounds are also editor
    // coordinates.
    const std::pair<juce::Component*, juce::Rectangle<int>> fixed[] = {
        { &panel().getPresetBox(), bounds (736, 30, 236, 32) },
        { &panel().getTunnel(), bounds (28, 96, 944, 212) },
        { &panel().getDice (ravlund::randomiser::Section::tunnel), bounds (296, 330, 22, 22) },
        { &panel().getDice (ravlund::randomiser::Section::tryck), bounds (616, 330, 22, 22) },
        { &panel().getDice (ravlund::randomiser::Section::substans), bounds (936, 330, 22, 22) },
        { &panel().getSynkBox(), bounds (364, 492, 272, 28) },
        { &panel().getKastButton(), bounds (28, 566, 120, 50) },
        { &panel().getKnuffButton(), bounds (158, 566, 110, 50) },
    };
    for (const auto& [component, expected] : fixed)
        EXPECT_EQ (component->getBounds(), expected) << component->getName();

    // Knobs in creation order, three to a card, then the level knob.
    const char* ids[] = { "lengd", "diameter", "kondens", "vakuum", "insug", "sirap", "rost", "skarv", "blandning", "niva" };
    const auto& knobs = panel().getKnobs();
    ASSERT_EQ (knobs.size(), 10u);
    for (int k = 0; k < 10; ++k)
    {
        SCOPED_TRACE (ids[k]);
        EXPECT_EQ (&knobs[static_cast<size_t> (k)]->slider, panel().getKnob (ids[k]));
        const auto& knob = *knobs[static_cast<size_t> (k)];
        if (k < 9)
        {
            // Three knobs per card, each 96 wide after an 8-pixel inset. For example, knob 4 sits
            // on card 4 / 3 = 1 at x = kCardX[1] + 8 + 96 × (4 % 3) = kCardX[1] + 104.
            const int x = RavlundPanel::kCardX[k / 3] + 8 + 96 * (k % 3);
            EXPECT_EQ (knob.caption.getBounds(), bounds (x, 362, 96, 16));
            EXPECT_EQ (knob.slider.getBounds(), bounds (x, 380, 96, 94));
        }
        else
        {
            // The level knob is the tenth and sits apart at the bottom right, with a shorter
            // slider.
            EXPECT_EQ (knob.caption.getBounds(), bounds (876, 556, 96, 16));
            EXPECT_EQ (knob.slider.getBounds(), bounds (876, 574, 96, 62));
        }
        EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_TRUE (knob.slider.isTextBoxEditable());
        // Both flags start true, so the check passes only if the call reports false for both.
        bool self = true, children = true;
        knob.caption.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << "a click on a caption reaches the panel";
    }

    // Children in the order they were added: slider and caption pairs,
    // tunnel, KAST, KNUFF, three dice, presets, sync. The tooltip window was
    // added first, but it is always on top, so it sits last.
    std::vector<juce::Component*> expectedOrder;
    for (const auto& knob : knobs)
    {
        expectedOrder.push_back (&knob->slider);
        expectedOrder.push_back (&knob->caption);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &panel().getTunnel(), &panel().getKastButton(), &panel().getKnuffButton(),
             &panel().getDice (ravlund::randomiser::Section::tunnel), &panel().getDice (ravlund::randomiser::Section::tryck),
             &panel().getDice (ravlund::randomiser::Section::substans), &panel().getPresetBox(), &panel().getSynkBox() })
        expectedOrder.push_back (c);

    // One more than the list: the tooltip window, which is checked separately as the last child.
    ASSERT_EQ (panel().getNumChildComponents(), static_cast<int> (expectedOrder.size()) + 1);
    auto* tooltips = dynamic_cast<juce::TooltipWindow*> (panel().getChildComponent (panel().getNumChildComponents() - 1));
    ASSERT_NE (tooltips, nullptr);
    EXPECT_FALSE (tooltips->isVisible());
    for (size_t i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (panel().getChildComponent (static_cast<int> (i)), expectedOrder[i]) << i;
}

TEST_F (EditorFixture, TitleButtonAndStraplineDoNotMeet)
{
    for (const char* language : { "sv", "en" })
    {
        openEditor (language);
        // Finds the title, strapline and button in the pixels and checks that they do not overlap
        // and run left to right as title, button, strapline.
        testsupport::expectClearHeader (*editor, language);

        // The button is painted where it is laid out: its outline's top edge.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // The button is laid out at (243, 26, 38, 14), so (262, 26) is the middle of its top edge.
        // The colour may differ from the expected one by up to 40.
        EXPECT_TRUE (testsupport::near (image.getPixelAt (262, 26), juce::Colour (0xff34383b), 40)) << language;
        // Reset before the next language, so that openEditor builds a new editor that reads the
        // rewritten settings.
        editor.reset();
    }
}

TEST_F (EditorFixture, SwedishTextsThenEnglishAfterTheLanguageButton)
{
    openEditor ("sv");

    auto captions = [this]
    {
        std::vector<juce::String> texts;
        for (const auto& knob : panel().getKnobs())
            texts.push_back (knob->caption.getText());
        return texts;
    };
    auto u = [] (const char* s) { return juce::String::fromUTF8 (s); };

    EXPECT_EQ (captions(), (std::vector<juce::String> { u ("LÄNGD"), "DIAMETER", "KONDENS", "VAKUUM", "INSUG", "SIRAP",
                                                        "ROST", "SKARV", "BLANDNING", u ("NIVÅ") }));
    EXPECT_EQ (comboItems (panel().getSynkBox()),
               (std::vector<juce::String> { "INSUG FRI", "SYNK 1/32", "SYNK 1/16", "SYNK 1/8", "SYNK 1/4" }));
    EXPECT_EQ (panel().getKastButton().getButtonText(), "KAST");
    EXPECT_EQ (panel().getKnuffButton().getTooltip(), u ("Små förändringar av det du har"));
    EXPECT_EQ (panel().getKnob ("lengd")->getTooltip(), u ("Tunnelns längd. Styr alla fyra rören samtidigt."));
    EXPECT_EQ (panel().getPresetBox().getTextWhenNothingSelected(), "PRESET");
    EXPECT_EQ (editor->getLanguageButton().getTooltip(), "Svenska / English");

    // The click stores the language at once and rebuilds the panel on the next turn of the loop.
    auto* oldPanel = editor->getPanel();
    editor->getLanguageButton().onClick();
    // The language flag and the settings file change inside onClick itself, before any message is
    // handled.
    EXPECT_TRUE (sprak::engelska());
    EXPECT_EQ (juce::PropertiesFile (sprak::installningar()).getValue ("sprak"), "en");
    EXPECT_EQ (editor->getPanel(), oldPanel) << "the old panel stays until the deferred rebuild";
    // Lets the deferred rebuild run. The panel may now be a new object, which is why captions()
    // reads through panel() each time.
    testsupport::pumpMessages();
    ASSERT_NE (editor->getPanel(), nullptr);

    EXPECT_EQ (captions(), (std::vector<juce::String> { "LENGTH", "DIAMETER", "CONDENSATION", "VACUUM", "INTAKE", "SYRUP",
                                                        "RUST", "SPLIT", "MIX", "LEVEL" }));
    EXPECT_EQ (comboItems (panel().getSynkBox()),
               (std::vector<juce::String> { "INTAKE FREE", "SYNC 1/32", "SYNC 1/16", "SYNC 1/8", "SYNC 1/4" }));
    EXPECT_EQ (panel().getKnuffButton().getTooltip(), "Small changes to what you have");
    // The tooltip is the same in both languages, and after the rebuild the button is again the
    // editor's front child.
    EXPECT_EQ (editor->getLanguageButton().getTooltip(), "Svenska / English") << "never translated";
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->getLanguageButton()), editor->getNumChildComponents() - 1);

    // Back to Swedish restores every source text.
    editor->getLanguageButton().onClick();
    testsupport::pumpMessages();
    EXPECT_EQ (juce::PropertiesFile (sprak::installningar()).getValue ("sprak"), "sv");
    EXPECT_EQ (captions()[0], u ("LÄNGD"));
    EXPECT_EQ (comboItems (panel().getSynkBox())[0], "INSUG FRI");
}

TEST_F (EditorFixture, ClosingRightAfterALanguageClickLeavesNothingBehind)
{
    openEditor ("sv");
    editor->getLanguageButton().onClick();
    // Destroying the editor before the message pump runs leaves the rebuild queued with no editor
    // to act on; the stored language still changes.
    editor.reset();
    testsupport::pumpMessages(); // the deferred rebuild finds no editor
    EXPECT_TRUE (sprak::engelska());
    EXPECT_EQ (juce::PropertiesFile (sprak::installningar()).getValue ("sprak"), "en");
}

TEST_F (EditorFixture, PresetBoxListsGroupsAndFollowsTheProgram)
{
    processor.setCurrentProgram (21);
    openEditor ("en");

    auto& box = panel().getPresetBox();
    // Item IDs are program numbers plus one, keeping 0 free for nothing selected, so program 21
    // shows as ID 22.
    EXPECT_EQ (box.getSelectedId(), 22);
    EXPECT_EQ (box.getNumItems(), 40);
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), processor.getProgramName (i));
    }

    juce::StringArray headings;
    // Walks the root menu including its section headers, which the box's item list does not
    // report.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add (it.getItem().text);
    EXPECT_EQ (headings, juce::StringArray ({ "PIPE", "SHAFT", "SUCTION", "LEAK" }));

    // Choosing an item selects that program.
    box.setSelectedId (15, juce::sendNotificationSync);
    // ID 15 maps back to program 14.
    EXPECT_EQ (processor.getCurrentProgram(), 14);

    // A program change from the host shows within one timer tick.
    processor.setCurrentProgram (3);
    // Called directly instead of waiting for the panel's timer.
    panel().timerCallback();
    EXPECT_EQ (box.getSelectedId(), 4);
    EXPECT_EQ (processor.getCurrentProgram(), 3) << "following the host does not select again";

    // After a roll the box shows "PRESET" until the program changes.
    panel().rollAll();
    // rollAll changes parameters without a program change, so the next tick clears the selection.
    panel().timerCallback();
    EXPECT_EQ (box.getSelectedId(), 0);
    // With nothing selected, getText is empty; PRESET is only the placeholder drawn in that state.
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (processor.getCurrentProgram(), 3);
}

TEST_F (EditorFixture, ChoosingTheProgramShownAppliesItAgain)
{
    processor.setCurrentProgram (12);
    openEditor ("sv");
    auto& box = panel().getPresetBox();
    // Program 12 shows as ID 13.
    ASSERT_EQ (box.getSelectedId(), 13);

    // Edited by hand, the box still shows the program; choosing it again
    // brings its values back.
    setPlain (processor, "rost", 0.9f);
    // chooseItem applies the program again even though its ID is already selected, so the hand
    // edit to rost goes back to the program's 0.2.
    box.chooseItem (13);
    EXPECT_NEAR (testsupport::plain (processor, "rost"), 0.2f, 1.0e-6f);
    EXPECT_EQ (box.getSelectedId(), 13);

    // Right after a restore too.
    setPlain (processor, "rost", 0.9f);
    // Saving and restoring the state must not stop a later choice of the same item from applying
    // again.
    const auto project = testsupport::save (processor);
    processor.setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    box.chooseItem (13);
    EXPECT_NEAR (testsupport::plain (processor, "rost"), 0.2f, 1.0e-6f);

    // After a roll the box shows "PRESET"; choosing a program from it applies that one.
    panel().rollAll();
    box.chooseItem (13);
    EXPECT_EQ (box.getSelectedId(), 13);
    EXPECT_EQ (processor.getCurrentProgram(), 12);
    EXPECT_NEAR (testsupport::plain (processor, "rost"), 0.2f, 1.0e-6f);

    // A program that reaches the processor after a roll, the same one too (an
    // LV2 host loading the preset shown), applies and shows its name again.
    panel().rollAll();
    // The tick after a roll drops the selection to 0.
    panel().timerCallback();
    ASSERT_EQ (box.getSelectedId(), 0);
    // Setting the same program 12 again must still apply it and bring back its name on the next
    // tick.
    processor.setCurrentProgram (12);
    panel().timerCallback();
    EXPECT_EQ (box.getSelectedId(), 13);
    // Skyddsrum is the Swedish name shown for ID 13.
    EXPECT_EQ (box.getText(), juce::String::fromUTF8 ("Skyddsrum"));
}

TEST_F (EditorFixture, KnobsFollowParametersAndResetToDefaults)
{
    openEditor ("sv");
    auto* lengd = panel().getKnob ("lengd");
    setPlain (processor, "lengd", 45.0f);
    // The knob follows the parameter as soon as it changes, without a timer tick.
    EXPECT_NEAR (lengd->getValue(), 45.0, 1.0e-3);
    EXPECT_EQ (lengd->getTextFromValue (lengd->getValue()), "45 ms");
    // A double-click returns to the parameter's default: 29 for lengd, 0 for niva.
    EXPECT_NEAR (lengd->getDoubleClickReturnValue(), 29.0, 1.0e-4);
    EXPECT_NEAR (panel().getKnob ("niva")->getDoubleClickReturnValue(), 0.0, 1.0e-6);

    // Typing into the value box goes through the parameter's own reading.
    panel().getKnob ("kondens")->setValue (panel().getKnob ("kondens")->getValueFromText ("40 %"), juce::sendNotificationSync);
    // The text 40 % is read as the plain value 0.4.
    EXPECT_NEAR (testsupport::plain (processor, "kondens"), 0.4f, 1.0e-5f);

    panel().setPlain ("synk", 2.0f);
    // Choice 2 is the third item, SYNK 1/16.
    EXPECT_EQ (panel().getSynkBox().getText(), "SYNK 1/16");
    panel().setPlain ("missing", 1.0f); // an unknown ID does nothing
}

TEST_F (EditorFixture, ReadoutsSmoothAndIntakeFollowsSync)
{
    openEditor ("sv");
    auto& p = panel();

    // The peaks are written straight into the processor's public fields that the panel's timer
    // reads.
    processor.inputPeak = 0.5f;
    processor.wetPeak = 0.1f;
    processor.vakuumGain = 0.3f;
    p.timerCallback();
    EXPECT_EQ (p.getInSmoothed(), 0.5f) << "a peak shows at once";
    EXPECT_EQ (p.getRoomSmoothed(), 0.1f);
    EXPECT_NEAR (p.getTunnel().level, 0.4f, 1.0e-6f);
    EXPECT_EQ (p.getTunnel().vakuumGain, 0.3f);

    processor.inputPeak = 0.0f;
    processor.wetPeak = 0.3f;
    p.timerCallback();
    // Falling peaks decay by a factor of 0.86 per tick: 0.5 × 0.86 = 0.43 here, and 0.5 × 0.86^30
    // after thirty ticks in all.
    EXPECT_NEAR (p.getInSmoothed(), 0.43f, 1.0e-6f);
    EXPECT_EQ (p.getTunnel().level, 1.0f) << "full from -12 dBFS up";
    for (int tick = 0; tick < 29; ++tick)
        p.timerCallback();
    EXPECT_NEAR (p.getInSmoothed(), 0.5f * std::pow (0.86f, 30.0f), 1.0e-6f);

    struct Row { float level, fraction; };
    // The rows fit a meter that is linear in decibels from 0.001 (−60 dB) at 0 to 1 (0 dB) at 1,
    // with 0.01 at a third and 0.1 at two thirds. Levels at or below 0.001, negative levels and
    // NaN give 0, and levels above 1 clamp to 1.
    const Row rows[] = { { 0.0f, 0.0f }, { -1.0f, 0.0f }, { 0.001f, 0.0f }, { 0.0001f, 0.0f }, { 0.01f, 1.0f / 3.0f },
                         { 0.1f, 2.0f / 3.0f }, { 1.0f, 1.0f }, { 4.0f, 1.0f }, { std::nanf (""), 0.0f } };
    for (const auto& row : rows)
        EXPECT_NEAR (RavlundPanel::meterFraction (row.level), row.fraction, 1.0e-5f) << row.level;

    auto* insug = p.getKnob ("insug");
    // INSUG is enabled only for choice 0, INSUG FRI. Ending on 0 again shows that the knob is
    // enabled again after being disabled.
    for (int choice : { 0, 1, 2, 3, 4, 0 })
    {
        p.setPlain ("synk", static_cast<float> (choice));
        p.timerCallback();
        EXPECT_EQ (insug->isEnabled(), choice == 0) << choice;
    }
}

TEST_F (EditorFixture, PaintsCardsAndMeters)
{
    for (const char* language : { "sv", "en" })
    {
        openEditor (language);
        processor.inputPeak = 1.0f;  // 0 dBFS: a full IN bar
        processor.wetPeak = 0.0f;    // an empty RUMMET bar
        processor.vakuumGain = 1.0f; // no ducking: an empty VAKUUM bar
        panel().timerCallback();

        // The snapshot is also written as a PNG for inspection. The stream is truncated first so
        // that a longer earlier file leaves no trailing bytes.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto dir = juce::File (RAVLUND_PICTURES_DIR);
        dir.createDirectory();
        juce::FileOutputStream out (dir.getChildFile (juce::String ("editor-") + language + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);

        // A pixel 20 in from each card's left edge at y 530 must show the plain card colour.
        for (int x : RavlundPanel::kCardX)
            EXPECT_EQ (image.getPixelAt (x + 20, 530), RavlundColours::card) << language << " card at " << x;
        // The three bars are probed at y 576, 596 and 616. The full IN bar shows the text colour
        // 430 pixels past 374, while the two empty bars show the well colour just 20 pixels past
        // 374.
        EXPECT_EQ (image.getPixelAt (374 + 430, 576), RavlundColours::text) << "IN bar full";
        EXPECT_EQ (image.getPixelAt (374 + 20, 596), RavlundColours::well) << "RUMMET bar empty";
        EXPECT_EQ (image.getPixelAt (374 + 20, 616), RavlundColours::well) << "VAKUUM bar empty";
        EXPECT_EQ (image.getPixelAt (14, 320), RavlundColours::panel) << "panel body";
        editor.reset();
    }
}

// The undo keys take only what they act on: with nothing to undo or redo, and
// for any other key, keyPressed is false and the key goes on to the host.
TEST_F (EditorFixture, UndoKeysAreLeftToTheHostWhenThereIsNothingToTake)
{
    openEditor ("sv");
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    const juce::KeyPress undo ('z', ctrl, 0), redo ('z', ctrl | shift, 0), redoY ('y', ctrl, 0);
    const juce::KeyPress others[] = { juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress ('z'), juce::KeyPress ('s', ctrl, 0) };

    // A fresh editor has an empty undo history, so every undo and redo key is refused.
    EXPECT_FALSE (editor->keyPressed (undo)) << "nothing to undo";
    EXPECT_FALSE (editor->keyPressed (redo)) << "nothing to redo";
    EXPECT_FALSE (editor->keyPressed (redoY));

    // One roll makes exactly one undoable step.
    panel().rollAll();
    // Space, a plain z and Ctrl+S are refused even when there is something to undo.
    for (const auto& key : others)
        EXPECT_FALSE (editor->keyPressed (key)) << key.getTextDescription();
    // Ctrl+Z undoes the roll, and a second Ctrl+Z finds nothing and is passed on. Ctrl+Y then
    // redoes it, after which Ctrl+Shift+Z has nothing left to redo.
    EXPECT_TRUE (editor->keyPressed (undo));
    EXPECT_FALSE (editor->keyPressed (undo)) << "the one step is undone";
    EXPECT_TRUE (editor->keyPressed (redoY));
    EXPECT_FALSE (editor->keyPressed (redo)) << "and redone";
}
