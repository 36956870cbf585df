#include "processor/Presets.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::param;
using testsupport::plain;
using testsupport::setPlain;

namespace
{
// Records what a host would see of parameter writes: gestures and values.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (RavlundProcessor& p) : processor (p)
    {
        for (auto* prm : processor.getParameters())
            prm->addListener (this);
    }
    ~GestureLog() override
    {
        for (auto* prm : processor.getParameters())
            prm->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { events.push_back ("value " + std::to_string (index)); }
    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ((starting ? "begin " : "end ") + std::to_string (index));
    }

    RavlundProcessor& processor;
    std::vector<std::string> events;
};
} // namespace

TEST (Presets, TableIsWellFormed)
{
    RavlundProcessor p;
    for (int i = 0; i < ravlund::kNumPresets; ++i)
    {
        const auto& row = ravlund::kPresets[i];
        EXPECT_EQ (row.group, i / 10) << "rows are sorted by group, ten to a group";
        for (int v = 0; v < 10; ++v)
        {
            const auto range = param (p, ravlund::kPresetParameterIds[v]).getNormalisableRange().getRange();
            EXPECT_TRUE (range.getStart() <= row.values[v] && row.values[v] <= range.getEnd())
                << row.name << " " << ravlund::kPresetParameterIds[v];
        }
    }
}

TEST (Presets, NamesAndFreshInstance)
{
    RavlundProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 40);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    EXPECT_EQ (p.getProgramName (0), juce::String::fromUTF8 ("Ventilrör"));
    EXPECT_EQ (p.getProgramName (11), juce::String::fromUTF8 ("Fjärrvärmeravlund"));
    EXPECT_EQ (p.getProgramName (32), "Sprucken skarv");
    EXPECT_EQ (p.getProgramName (39), "Kokpanna");
    EXPECT_EQ (p.getProgramName (40), "");
    EXPECT_EQ (p.getProgramName (-1), "");

    p.changeProgramName (3, "Mitt rum");
    EXPECT_EQ (p.getProgramName (3), "Kopparslinga");

    // A fresh instance holds program 0, and the level its own default.
    const std::pair<const char*, float> expected[] = { { "lengd", 9.0f },   { "diameter", 480.0f }, { "kondens", 0.25f },
                                                       { "vakuum", 0.6f },  { "insug", 90.0f },     { "synk", 2.0f },
                                                       { "sirap", 6.0f },   { "rost", 0.2f },       { "skarv", 0.6f },
                                                       { "blandning", 0.35f }, { "niva", 0.0f } };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (plain (p, id), value, 1.0e-4f) << id;

    // ...while every parameter's default stays the layout's.
    EXPECT_NEAR (param (p, "lengd").convertFrom0to1 (param (p, "lengd").getDefaultValue()), 29.0f, 1.0e-4f);
}

TEST (Presets, EveryProgramAppliesItsTenValuesAndLeavesTheLevel)
{
    RavlundProcessor p;
    setPlain (p, "niva", -6.0f);

    for (int i = 0; i < ravlund::kNumPresets; ++i)
    {
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);

        for (int v = 0; v < 10; ++v)
            EXPECT_NEAR (plain (p, ravlund::kPresetParameterIds[v]), ravlund::kPresets[i].values[v],
                         1.0e-4f * std::max (1.0f, ravlund::kPresets[i].values[v]))
                << p.getProgramName (i) << " " << ravlund::kPresetParameterIds[v];

        EXPECT_NEAR (plain (p, "niva"), -6.0f, 1.0e-5f);
    }

    p.setCurrentProgram (7);
    EXPECT_EQ (param (p, "synk").getCurrentValueAsText(), "FRI");
    EXPECT_NEAR (plain (p, "insug"), 110.0f, 1.0e-3f);
    p.setCurrentProgram (14);
    EXPECT_EQ (param (p, "synk").getCurrentValueAsText(), "1/4");
}

TEST (Presets, OneSelectionIsTenGesturesInOrder)
{
    RavlundProcessor p;
    p.setCurrentProgram (12);
    setPlain (p, "rost", 0.9f);

    GestureLog log (p);
    p.setCurrentProgram (12); // the current program again still rewrites all ten

    // Each parameter's gesture closes before the next one opens, "lengd" to "blandning".
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        for (const char* what : { "begin ", "value ", "end " })
            expected.push_back (what + std::to_string (i));

    EXPECT_EQ (log.events, expected);
    EXPECT_NEAR (plain (p, "rost"), 0.2f, 1.0e-6f) << "the edit is overwritten";
}

TEST (Presets, IndexesOutsideTheTableAreIgnored)
{
    RavlundProcessor p;
    p.setCurrentProgram (5);
    setPlain (p, "lengd", 70.0f);
    const auto before = testsupport::allPlain (p);

    GestureLog log (p);
    for (int index : { -1, 40, 41, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        p.setCurrentProgram (index);

    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (testsupport::allPlain (p), before);
    EXPECT_TRUE (log.events.empty());
}

TEST (Presets, EveryProgramGivenAppliesAndOnlyTheEditorsChoiceIsReported)
{
    // A project saved with program 12 and "rost" edited to 0.9 (the table has 0.2).
    // Whether a host's re-send of the program reaches the processor at all
    // is the plug-in format's business (the VST3 host tests check that);
    // what reaches it applies. Only the editor's own choice is reported to
    // the host as a program change, so a host never hears its own choice back.
    RavlundProcessor original;
    original.setCurrentProgram (12);
    setPlain (original, "rost", 0.9f);
    const auto project = testsupport::save (original);

    using Step = std::function<void (RavlundProcessor&)>;
    const auto hostSends = [] (int program) { return Step ([program] (RavlundProcessor& p) { p.setCurrentProgram (program); }); };
    const auto editorPicks = [] (int program) { return Step ([program] (RavlundProcessor& p) { p.selectProgram (program); }); };

    struct Case
    {
        const char* what;
        std::vector<Step> steps; // after the restore
        float rost;              // what "rost" holds afterwards
        int programsApplied;     // how many programs the steps applied
        int programsReported;    // how many program changes the host was told of
    };
    const std::vector<Case> cases {
        { "the restore alone", {}, 0.9f, 0, 0 },
        { "the current program from the host applies", { hostSends (12) }, 0.2f, 1, 0 },
        { "another program from the host applies", { hostSends (31) }, 0.75f, 1, 0 },
        { "the editor's choice applies and is reported", { editorPicks (31) }, 0.75f, 1, 1 },
        { "the editor's choice of the current program too", { editorPicks (12) }, 0.2f, 1, 1 },
        { "an index outside the table does neither", { editorPicks (40), hostSends (-1) }, 0.9f, 0, 0 },
    };

    struct ProgramReports : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { count += details.programChanged ? 1 : 0; }
        int count = 0;
    };

    for (const auto& c : cases)
    {
        RavlundProcessor p;
        ProgramReports reports;
        p.addListener (&reports);
        p.setStateInformation (project.getData(), static_cast<int> (project.getSize()));
        ASSERT_EQ (p.getCurrentProgram(), 12) << c.what;
        ASSERT_NEAR (plain (p, "rost"), 0.9f, 1.0e-6f) << c.what;

        const int before = p.getProgramChangeCount();
        for (const auto& step : c.steps)
            step (p);

        EXPECT_NEAR (plain (p, "rost"), c.rost, 1.0e-6f) << c.what;
        EXPECT_EQ (p.getProgramChangeCount() - before, c.programsApplied) << c.what;
        EXPECT_EQ (reports.count, c.programsReported) << c.what;
        p.removeListener (&reports);
    }
}

TEST (Presets, AProgramChosenBeforeTheRestoreDoesNotOutliveIt)
{
    // Some hosts send the stored program first and restore the state after
    // it: the restored values stand, and the next choice of the program applies.
    RavlundProcessor original;
    original.setCurrentProgram (1);
    setPlain (original, "lengd", 19.23f);
    const auto project = testsupport::save (original);

    RavlundProcessor p;
    p.setCurrentProgram (1);
    p.setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    EXPECT_NEAR (plain (p, "lengd"), 19.23f, 1.0e-3f);

    p.setCurrentProgram (1);
    EXPECT_NEAR (plain (p, "lengd"), 12.0f, 1.0e-3f) << "the program given again applies it";
}
