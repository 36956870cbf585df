// The editor's undo: which of its controls make a step, what the menu's
// entries say for each in both languages, and that the history outlives the
// panel and the editor.

#include "EditorFixture.h"

#include "sprak/Oversattning.h"

#include <string>

namespace
{
// A knob turned as its value box or a drag turns it: one drag notification.
void turn (juce::Slider& slider, double value)
{
    // The notification object lives until the function returns, so the value changes between the
    // slider's drag start and drag end.
    const juce::Slider::ScopedDragNotification drag (slider);
    slider.setValue (value, juce::sendNotificationSync);
}

void wheel (juce::Slider& slider, float deltaY)
{
    // The static clock moves 50 ms forward on every call, so successive notches look close
    // together in time, and the time only ever grows across calls.
    static int64_t ms = 1000;
    const auto time = juce::Time (ms += 50);
    const juce::Point<float> centre = slider.getLocalBounds().getCentre().toFloat();
    // A synthetic event at the slider's centre, with the slider as both event and originating
    // component, no modifiers and no pressure.
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &slider, &slider, time, centre, time, 0, false);
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    // Calls the slider's handler directly instead of going through a window peer.
    slider.mouseWheelMove (e, details);
}

// Builds a new menu on every call, so the entry reflects the current history and language. The
// iterator starts before the first item, which is why it is advanced index + 1 times; index 0 is
// undo and 1 is redo.
juce::PopupMenu::Item item (RavlundEditor& editor, int index)
{
    const auto menu = editor.createContextMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    for (int i = 0; i <= index; ++i)
        it.next();
    return it.getItem();
}
} // namespace

TEST_F (EditorFixture, EachControlsEditIsOneStepNamedInBothLanguages)
{
    openEditor ("sv");
    EXPECT_EQ (item (*editor, 0).text, juce::String::fromUTF8 ("Ångra"));
    EXPECT_FALSE (item (*editor, 0).isEnabled) << "nothing to undo";
    EXPECT_EQ (item (*editor, 1).text, juce::String::fromUTF8 ("Gör om"));
    EXPECT_FALSE (item (*editor, 1).isEnabled) << "nothing to redo";
    {
        // Inside this scope the editor's undo and redo texts come out in English, although the
        // editor was opened in Swedish.
        testsupport::ScopedLanguage english { true, true };
        EXPECT_EQ (editor->undoText(), "Undo");
        EXPECT_EQ (editor->redoText(), "Redo");
    }

    using ravlund::randomiser::Section;
    struct Case
    {
        std::function<void()> edit;
        const char* sv;
        const char* en;
    };
    // Each case must change at least one plain value and leave one step named sv in Swedish and en
    // in English. The sync box steps forward modulo 5, so its selection always changes.
    std::vector<Case> cases = {
        { [&] { panel().rollAll(); }, "KAST", "ROLL" },
        { [&] { panel().nudge(); }, "KNUFF", "NUDGE" },
        { [&] { panel().rollSection (Section::tunnel); }, "TUNNEL", "TUNNEL" },
        { [&] { panel().rollSection (Section::tryck); }, "TRYCK", "TRYCK" },
        { [&] { panel().rollSection (Section::substans); }, "SUBSTANS", "SUBSTANS" },
        { [&] { panel().getSynkBox().setSelectedItemIndex ((panel().getSynkBox().getSelectedItemIndex() + 1) % 5, juce::sendNotificationSync); },
          "Insug synk", "Intake sync" },
        { [&] { panel().getPresetBox().chooseItem (31); }, "PRESET", "PRESET" },
    };
    const std::pair<const char*, const char*> knobs[] = {
        { "lengd", "Length" },  { "diameter", "Diameter" }, { "kondens", "Condensation" }, { "vakuum", "Vacuum" },
        { "insug", "Intake" },  { "sirap", "Syrup" },       { "rost", "Rust" },            { "skarv", "Split" },
        { "blandning", "Mix" }, { "niva", "Level" },
    };
    // The id = id init-capture copies the structured binding into the lambda, since C++17 lambdas
    // cannot capture bindings themselves. Knob cases leave sv as nullptr, so their Swedish caption
    // is read from getUndoCaption.
    for (auto [id, en] : knobs)
        cases.push_back ({ [&, id = id]
                           {
                               auto* knob = panel().getKnob (id);
                               const double low = knob->getMinimum(), high = knob->getMaximum();
                               // The knob always crosses its midpoint, so its value changes: on a
                               // 0 to 1 range, 0.7 goes to 0.25 and 0.3 goes to 0.75.
                               turn (*knob, knob->getValue() > 0.5 * (low + high) ? low + 0.25 * (high - low) : high - 0.25 * (high - low));
                           },
                           nullptr, en });

    for (const auto& c : cases)
    {
        const auto before = testsupport::allPlain (processor);
        c.edit();
        const auto caption = c.sv != nullptr ? juce::String::fromUTF8 (c.sv) : processor.getUndoCaption();
        // An edit that changed nothing would leave no step, so the case stops here rather than
        // check an empty history.
        ASSERT_NE (testsupport::allPlain (processor), before) << caption;

        EXPECT_TRUE (item (*editor, 0).isEnabled) << caption;
        EXPECT_EQ (item (*editor, 0).text, juce::String::fromUTF8 ("Ångra ") + caption);
        {
            testsupport::ScopedLanguage english { true, true };
            EXPECT_EQ (editor->undoText(), juce::String ("Undo ") + c.en) << caption;
        }

        // Undo and then redo leaves the edited state in place, so every later case starts from it
        // and its own undo covers only its own edit.
        EXPECT_TRUE (processor.undoEdit());
        EXPECT_EQ (testsupport::allPlain (processor), before) << caption << ": one undo takes the whole edit back";
        EXPECT_EQ (item (*editor, 1).text, juce::String::fromUTF8 ("Gör om ") + caption);
        {
            testsupport::ScopedLanguage english { true, true };
            EXPECT_EQ (editor->redoText(), juce::String ("Redo ") + c.en) << caption;
        }
        EXPECT_TRUE (processor.redoEdit());
    }

    // Wheel notches close together: one step.
    const auto beforeWheel = testsupport::plain (processor, "sirap");
    auto& sirap = *panel().getKnob ("sirap");
    // Four notches of 0.25, sent 50 ms apart by wheel, must merge into one step.
    for (int notch = 0; notch < 4; ++notch)
        wheel (sirap, 0.25f);
    ASSERT_NE (testsupport::plain (processor, "sirap"), beforeWheel);
    EXPECT_TRUE (processor.undoEdit());
    EXPECT_EQ (testsupport::plain (processor, "sirap"), beforeWheel) << "four notches, one undo";

    // Not steps: a zoom, a language switch, an edit that changes nothing.
    EXPECT_TRUE (processor.redoEdit());
    // After the redo the latest step is the wheel edit on sirap; the zoom, the language switch and
    // the turn to the knob's current value must leave it on top.
    editor->chooseZoom (150);
    editor->getLanguageButton().onClick();
    // Lets the panel rebuild that the language button starts finish before the old knob pointers
    // are looked up again.
    testsupport::pumpMessages();
    turn (*panel().getKnob ("rost"), panel().getKnob ("rost")->getValue());
    EXPECT_EQ (processor.getUndoCaption(), "Sirap");
    // After the switch the texts are in English, taken from the same history.
    EXPECT_EQ (editor->undoText(), "Undo Syrup") << "the rebuilt panel, in English, the same history";
}

TEST_F (EditorFixture, TheHistoryOutlivesTheEditorButNotTheInstance)
{
    openEditor ("sv");
    const auto before = testsupport::allPlain (processor);
    panel().rollAll();
    const auto rolled = testsupport::allPlain (processor);
    // A roll leaves the preset box with no program selected.
    EXPECT_EQ (panel().getPresetBox().getSelectedId(), 0);

    // Closed and opened again: the box still shows "PRESET", and undo still knows KAST.
    editor.reset();
    openEditor ("sv");
    EXPECT_EQ (panel().getPresetBox().getSelectedId(), 0);
    EXPECT_EQ (editor->undoText(), juce::String::fromUTF8 ("Ångra KAST"));
    // keyPressed returning true shows that the editor itself handles Ctrl+Z.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (testsupport::allPlain (processor), before);
    // Calling the timer directly refreshes the preset box without waiting. Its id is the program
    // number plus one.
    panel().timerCallback();
    EXPECT_EQ (panel().getPresetBox().getSelectedId(), 1) << "program 0, named again";
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (testsupport::allPlain (processor), rolled);

    // The saved state carries no history: it is byte for byte what a new
    // instance, given it and with nothing to undo, saves in turn.
    ASSERT_TRUE (processor.getUndoCaption().isNotEmpty()) << "saved with a history";
    // Saved while a history exists, so the comparison below shows that the history adds nothing to
    // the state.
    const auto project = testsupport::save (processor);
    RavlundProcessor reopened;
    reopened.setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    EXPECT_EQ (testsupport::allPlain (reopened), rolled);
    EXPECT_TRUE (reopened.getUndoCaption().isEmpty());
    // Turns a block into a std::string so gtest can compare the bytes and print them when they
    // differ.
    const auto bytes = [] (const juce::MemoryBlock& b) { return std::string (static_cast<const char*> (b.getData()), b.getSize()); };
    EXPECT_EQ (bytes (testsupport::save (reopened)), bytes (project)) << "the state with a history differs from the state without";
    // A processor restored from a saved state starts with nothing to undo.
    EXPECT_FALSE (reopened.undoEdit());
}
