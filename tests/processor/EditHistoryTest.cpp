// Undo and redo of the editor's own edits: the history alone (merging,
// bounds), and the processor driven as the editor drives it, with the host
// moving values and restoring states in between.

#include "editor/Randomiser.h"
#include "processor/EditHistory.h"
#include "processor/Presets.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using ravlund::EditHistory;

namespace
{
// One change on parameter index 0 by default, under the caption "Längd". The two trailing members
// are left empty.
EditHistory::Step knobStep (float before, float after, int parameter = 0)
{
    return { "Längd", { { parameter, before, after } }, {}, {} };
}
} // namespace

// Each case adds a first notch at 1000 ms on key lengd (0.1 to 0.2), then a second one. A second
// notch on the same key 300 ms later folds into the first step, so undo goes back to 0.1. At 600
// ms, on another key, or with a null key (a drag), it becomes a second step that goes back to 0.2.
// A merged step from 0.1 back to 0.1 changes nothing and leaves no step at all.
TEST (EditHistory, WheelNotchesOnOneKnobWithinHalfASecondAreOneStep)
{
    struct Case
    {
        const char* what;
        const char* secondKey;
        double secondAt; // ms after the first notch
        float secondAfter;
        // How many steps the history holds after the second add.
        size_t steps;
        float undoneTo; // the value the newest step goes back to
    };
    const Case cases[] = {
        { "two notches 0.3 s apart", "lengd", 300.0, 0.3f, 1, 0.1f },
        { "two notches 0.6 s apart", "lengd", 600.0, 0.3f, 2, 0.2f },
        { "a notch on another knob", "diameter", 100.0, 0.3f, 2, 0.2f },
        { "a drag right after a notch", nullptr, 100.0, 0.3f, 2, 0.2f },
        { "a notch that goes back where the first began", "lengd", 200.0, 0.1f, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        EditHistory history;
        history.add (knobStep (0.1f, 0.2f), "lengd", 1000.0);
        history.add (knobStep (0.2f, c.secondAfter), c.secondKey, 1000.0 + c.secondAt);
        EXPECT_EQ (history.size(), c.steps) << c.what;
        // With no steps there is nothing to undo, so undo is only checked when a step is expected.
        if (c.steps > 0)
        {
            const auto* step = history.undo();
            ASSERT_NE (step, nullptr) << c.what;
            EXPECT_EQ (step->changes.front().before, c.undoneTo) << c.what;
            EXPECT_EQ (step->changes.front().after, c.secondAfter) << c.what;
        }
    }

    // An undo in between ends the run of notches.
    EditHistory history;
    history.add (knobStep (0.1f, 0.2f), "lengd", 1000.0);
    history.undo();
    history.redo();
    // Same key and only 100 ms later, yet two steps, because the undo and redo in between ended
    // the run.
    history.add (knobStep (0.2f, 0.3f), "lengd", 1100.0);
    EXPECT_EQ (history.size(), 2u);
}

TEST (EditHistory, KeepsTheNewestHundredSteps)
{
    EditHistory history;
    // Step i goes from i to i + 1, and none is given a key or time.
    for (int i = 0; i < 150; ++i)
        history.add (knobStep (static_cast<float> (i), static_cast<float> (i + 1)));
    EXPECT_EQ (history.size(), EditHistory::kMaxSteps);

    int undone = 0;
    const EditHistory::Step* last = nullptr;
    // undo returns null once nothing is left, which ends the count.
    while (const auto* step = history.undo())
        last = step, ++undone;
    EXPECT_EQ (undone, 100);
    ASSERT_NE (last, nullptr);
    // Only steps 50 to 149 are kept, so the oldest undone step begins at 50.
    EXPECT_EQ (last->changes.front().before, 50.0f) << "the oldest 50 are gone";
}

//==============================================================================
namespace
{
using Values = std::vector<float>; // every parameter, normalised, in host order

Values normalised (RavlundProcessor& p)
{
    Values v;
    // In getParameters order, the same order index() and differing() rely on.
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

// One gesture per written parameter, as the editor's knobs and buttons write.
void write (RavlundProcessor& p, const char* id, float plainValue)
{
    auto& param = testsupport::param (p, id);
    // One begin, set and end per call, so each written parameter counts exactly one gesture.
    param.beginChangeGesture();
    param.setValueNotifyingHost (param.convertTo0to1 (plainValue));
    param.endChangeGesture();
}

// KAST as the editor runs it: every card drawn, the program left.
void kast (RavlundProcessor& p, int seed)
{
    using ravlund::randomiser::Section;
    // Every parameter any draw of the three sections may write, declared to the edit before
    // anything is drawn.
    std::vector<const char*> ids;
    for (auto section : { Section::tunnel, Section::tryck, Section::substans })
        for (const auto& draw : ravlund::randomiser::drawsOf (section))
            ids.push_back (draw.paramID);

    p.beginEditorEdit ("KAST", ids);
    // Seeded, so the same seed draws the same values.
    juce::Random rng (seed);
    for (auto section : { Section::tunnel, Section::tryck, Section::substans })
        ravlund::randomiser::drawSection (section, rng, [&p] (const char* id, float v) { write (p, id, v); });
    // Leaving the program happens inside the edit. The rows after KAST expect the program index to
    // stay 4 while isProgramShown turns false.
    p.leaveProgram();
    p.endEditorEdit();
}

// A drag on one knob: one gesture, several values, one step.
void drag (RavlundProcessor& p, const char* id, std::initializer_list<float> plainValues)
{
    auto& param = testsupport::param (p, id);
    // The caption is the parameter's name, which is why a drag on lengd shows "Längd" as its undo
    // caption. All the values share one gesture.
    p.beginEditorEdit (param.getName (64), { id });
    param.beginChangeGesture();
    for (float v : plainValues)
        param.setValueNotifyingHost (param.convertTo0to1 (v));
    param.endChangeGesture();
    p.endEditorEdit();
}

void pick (RavlundProcessor& p, int program)
{
    // The edit covers every preset parameter under the caption "PRESET".
    p.beginEditorEdit ("PRESET", ravlund::kPresetParameterIds);
    p.selectProgram (program);
    p.endEditorEdit();
}

// The program the processor names to the host with each program change, as
// the VST3 wrapper reads it into the host's program parameter.
struct ProgramReports : juce::AudioProcessorListener
{
    // Registers in the constructor and unregisters in the destructor, so it must not outlive the
    // processor.
    explicit ProgramReports (RavlundProcessor& p) : processor (p) { processor.addListener (this); }
    ~ProgramReports() override { processor.removeListener (this); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        // Only program changes are recorded; other change notifications are ignored.
        if (details.programChanged)
            programs.push_back (p->getCurrentProgram());
    }

    RavlundProcessor& processor;
    std::vector<int> programs;
};

std::set<juce::String> differing (RavlundProcessor& p, const Values& a, const Values& b)
{
    std::set<juce::String> ids;
    // Compared exactly, so any change to a normalised value counts.
    for (size_t i = 0; i < a.size(); ++i)
        if (! juce::exactlyEqual (a[i], b[i]))
            ids.insert (dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[static_cast<int> (i)])->getParameterID());
    return ids;
}
} // namespace

// The rows run in order on one processor, and each row's state carries into the next. A row acts,
// then checks every parameter value, the program index, the shown flag, both captions, and which
// parameters began gestures.
TEST (EditHistory, UndoAndRedoThroughTheProcessor)
{
    RavlundProcessor p;
    p.setCurrentProgram (4);
    // Snapshots of all parameter values by name. They are taken inside a row's act and read later
    // by that row's checks and by later rows.
    std::map<std::string, Values> at; // values as they stood, by name
    const auto keep = [&] (const char* name) { at[name] = normalised (p); };
    // The parameter's position in getParameters, the same position it has in a Values vector.
    const auto index = [&] (const char* id) { return static_cast<size_t> (p.getParameters().indexOf (&testsupport::param (p, id))); };
    // A copy of a named snapshot with one parameter replaced by plainValue in 0..1 form.
    const auto with = [&] (const char* name, const char* id, float plainValue)
    {
        auto v = at[name];
        v[index (id)] = testsupport::param (p, id).convertTo0to1 (plainValue);
        return v;
    };

    struct Row
    {
        const char* what;
        std::function<void()> act;
        std::function<Values()> values;
        // Expected from getCurrentProgram, and for every program reported to the host during the
        // row.
        int program;
        // Expected from isProgramShown.
        bool shown;
        std::function<std::set<juce::String>()> gestures; // each written once
        const char* undoCaption;
        const char* redoCaption;
    };

    // Returns a function that is evaluated only when the row is checked, after act has filled
    // at[]. from and to are copied, because the strings outlive this call.
    const auto gesturesOfUndo = [&] (const char* from, const char* to) { return [&, from, to] { return differing (p, at[from], at[to]); }; };
    // For rows where nothing should begin a gesture, such as host moves and state restores.
    const auto none = [] { return std::set<juce::String>(); };

    // For example, the undo after the host moved Diameter to 333 restores only lengd, taken from
    // the kast snapshot, and keeps Diameter at 333.
    const Row rows[] = {
        { "KAST", [&] { keep ("program 4"); kast (p, 7); keep ("kast"); },
          [&] { return at["kast"]; }, 4, false, gesturesOfUndo ("program 4", "kast"), "KAST", "" },
        { "undo KAST: the room before it, to the last bit", [&] { EXPECT_TRUE (p.undoEdit()); },
          [&] { return at["program 4"]; }, 4, true, gesturesOfUndo ("program 4", "kast"), "", "KAST" },
        { "redo KAST", [&] { EXPECT_TRUE (p.redoEdit()); },
          [&] { return at["kast"]; }, 4, false, gesturesOfUndo ("program 4", "kast"), "KAST", "" },
        { "a drag on Längd (a new edit drops nothing here)", [&] { drag (p, "lengd", { 20.0f, 30.0f, 41.0f }); },
          [&] { return with ("kast", "lengd", 41.0f); }, 4, false, [] { return std::set<juce::String> { "lengd" }; }, "Längd", "" },
        { "the host moves Diameter", [&] { testsupport::setPlain (p, "diameter", 333.0f); keep ("host"); },
          [&] { return at["host"]; }, 4, false, none, "Längd", "" },
        { "undo: Längd goes back, Diameter stays where the host put it", [&] { EXPECT_TRUE (p.undoEdit()); },
          [&] { auto v = at["host"]; v[index ("lengd")] = at["kast"][index ("lengd")]; return v; }, 4, false,
          [] { return std::set<juce::String> { "lengd" }; }, "KAST", "Längd" },
        { "the host moves Längd; redo sets it to the drag's end all the same",
          [&] { testsupport::setPlain (p, "lengd", 60.0f); EXPECT_TRUE (p.redoEdit()); },
          [&] { return with ("host", "lengd", 41.0f); }, 4, false, [] { return std::set<juce::String> { "lengd" }; }, "Längd", "" },
        { "an edit that changes nothing is no step", [&] { drag (p, "lengd", { 41.0f }); keep ("before pick"); },
          [&] { return at["before pick"]; }, 4, false, [] { return std::set<juce::String> { "lengd" }; }, "Längd", "" },
        { "a program picked", [&] { pick (p, 13); keep ("program 13"); },
          [&] { return at["program 13"]; }, 13, true, [&] { return differing (p, at["before pick"], at["program 13"]); }, "PRESET", "" },
        { "undo the pick: the old values and program index, not that program's values",
          [&] { EXPECT_TRUE (p.undoEdit()); },
          [&] { return at["before pick"]; }, 4, false, [&] { return differing (p, at["before pick"], at["program 13"]); }, "Längd", "PRESET" },
        { "a state restore (program 22) leaves the history as it was",
          [&] {
              RavlundProcessor other;
              other.setCurrentProgram (22);
              // A state saved from a fresh processor at program 22 and restored into p. The
              // history is kept, which is why the next row can still redo the pick.
              const auto state = testsupport::save (other);
              p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
              keep ("restored");
          },
          [&] { return at["restored"]; }, 22, true, none, "Längd", "PRESET" },
        { "redo after the restore: the pick again", [&] { EXPECT_TRUE (p.redoEdit()); },
          [&] { return at["program 13"]; }, 13, true, [&] { return differing (p, at["before pick"], at["program 13"]); }, "PRESET", "" },
        { "undo the pick once more", [&] { EXPECT_TRUE (p.undoEdit()); },
          [&] { return at["before pick"]; }, 4, false, [&] { return differing (p, at["before pick"], at["program 13"]); }, "Längd", "PRESET" },
        { "a new edit: the redo is gone", [&] { drag (p, "rost", { 0.5f }); EXPECT_FALSE (p.redoEdit()); },
          [&] { return with ("before pick", "rost", 0.5f); }, 4, false, [] { return std::set<juce::String> { "rost" }; }, "Rost", "" },
        { "a drag on Längd", [&] { keep ("before drag"); drag (p, "lengd", { 25.0f }); },
          [&] { return with ("before drag", "lengd", 25.0f); }, 4, false, [] { return std::set<juce::String> { "lengd" }; }, "Längd", "" },
        { "the host loads program 22", [&] { p.setCurrentProgram (22); keep ("program 22"); },
          [&] { return at["program 22"]; }, 22, true,
          [] { return std::set<juce::String> (std::begin (ravlund::kPresetParameterIds), std::end (ravlund::kPresetParameterIds)); },
          "Längd", "" },
        { "undo the drag: Längd goes back, the program stays 22 in the box and for the host",
          [&] { EXPECT_TRUE (p.undoEdit()); },
          [&] { auto v = at["program 22"]; v[index ("lengd")] = at["before drag"][index ("lengd")]; return v; }, 22, true,
          [] { return std::set<juce::String> { "lengd" }; }, "Rost", "Längd" },
        { "redo the drag: still program 22", [&] { EXPECT_TRUE (p.redoEdit()); },
          [&] { return with ("program 22", "lengd", 25.0f); }, 22, true, [] { return std::set<juce::String> { "lengd" }; }, "Längd", "" },
    };

    for (const auto& row : rows)
    {
        // Made fresh for each row, so the counts and reports cover only that row's act.
        testsupport::Gestures gestures (p);
        ProgramReports reports (p);
        row.act();
        // A row that reports no program passes this loop trivially.
        for (int reported : reports.programs)
            EXPECT_EQ (reported, row.program) << row.what << ": the program the host was told";
        // Computed after act, because it reads snapshots that act has just kept.
        const auto expected = row.values();
        const auto now = normalised (p);
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ (now[i], expected[i]) << row.what << ": parameter " << i;
        EXPECT_EQ (p.getCurrentProgram(), row.program) << row.what;
        EXPECT_EQ (p.isProgramShown(), row.shown) << row.what;
        // fromUTF8 because the captions contain "ä".
        EXPECT_EQ (p.getUndoCaption(), juce::String::fromUTF8 (row.undoCaption)) << row.what;
        EXPECT_EQ (p.getRedoCaption(), juce::String::fromUTF8 (row.redoCaption)) << row.what;

        std::set<juce::String> begun;
        // Every parameter that began a gesture must have begun exactly one, and the set of them
        // must match the row's.
        for (auto [parameter, count] : gestures.begins)
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[parameter])->getParameterID();
            begun.insert (id);
            EXPECT_EQ (count, 1) << row.what << ": one gesture for " << id;
        }
        EXPECT_EQ (begun, row.gestures()) << row.what;
    }
}

TEST (EditHistory, KeepsAHundredStepsOfKnobDrags)
{
    RavlundProcessor p;
    // 101 drags set lengd to 10, 10.5, ... up to 60, and each one is a separate step. Only the
    // newest 100 are kept, so the first drag, the one to 10, is the step that is dropped.
    for (int i = 0; i <= 100; ++i)
        drag (p, "lengd", { 10.0f + 0.5f * static_cast<float> (i) });

    int undone = 0;
    // undoEdit returns false once nothing is left to undo.
    while (p.undoEdit())
        ++undone;
    EXPECT_EQ (undone, 100);
    // The oldest kept step is the drag to 10.5, which starts from 10.
    EXPECT_FLOAT_EQ (testsupport::plain (p, "lengd"), 10.0f) << "back to the end of the oldest step kept";
}
