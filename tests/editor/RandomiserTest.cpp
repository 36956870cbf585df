/*
 * Tests the randomiser's draw tables and the editor's three ways of rolling parameters. KAST rolls
 * all ten genre parameters, each die rolls only its own card's parameters, and KNUFF nudges nine
 * of them by small steps. Each click is wrapped in a fresh Gestures recorder, so its begin and end
 * counts belong to that click alone; they are compared with the map that once builds. Over
 * hundreds or thousands of clicks the tests check ranges, which parameters were touched and the
 * SYNK weights. They also check that level and program are kept while the preset box falls back to
 * PRESET.
 */
#include "EditorFixture.h"

#include "editor/Randomiser.h"

#include <map>

using ravlund::randomiser::Section;
using testsupport::plain;

namespace
{
// Plain-value ranges the randomiser draws from (upper ends exclusive).
const std::map<std::string, std::pair<float, float>> kRanges = {
    { "lengd", { 8.0f, 70.0f } },   { "diameter", { 160.0f, 520.0f } }, { "kondens", { 0.1f, 0.8f } },
    { "vakuum", { 0.35f, 0.95f } }, { "insug", { 40.0f, 300.0f } },     { "synk", { 0.0f, 4.0f } },
    { "sirap", { 2.0f, 30.0f } },   { "rost", { 0.0f, 0.6f } },        { "skarv", { 0.25f, 1.0f } },
    { "blandning", { 0.25f, 0.55f } },
};

using testsupport::Gestures;

// Builds the gesture counts expected when each listed parameter sees exactly one gesture: its
// parameter index maps to 1. A repeated ID still yields 1, because the entry is set rather than
// added to.
std::map<int, int> once (std::initializer_list<const char*> ids, RavlundProcessor& p)
{
    std::map<int, int> expected;
    for (auto* id : ids)
        expected[testsupport::param (p, id).getParameterIndex()] = 1;
    return expected;
}
} // namespace

TEST (Randomiser, DrawTableEndsAndWeights)
{
    struct Row { Section section; int index; float f; float plain; };
    // Each row draws at f in the unit interval and expects a plain value. The ends give the range
    // limits, and the midpoints show the mapping is linear for those draws: tunnel index 2 at 0.5
    // gives 0.1 + 0.5 × (0.8 − 0.1) = 0.45, and tryck index 3 at 0.5 gives 2 + 0.5 × 28 = 16.
    const Row rows[] = {
        { Section::tunnel, 0, 0.0f, 8.0f },    { Section::tunnel, 0, 1.0f, 70.0f },
        { Section::tunnel, 1, 0.0f, 160.0f },  { Section::tunnel, 1, 1.0f, 520.0f },
        { Section::tunnel, 2, 0.5f, 0.45f },   { Section::tryck, 0, 1.0f, 0.95f },
        { Section::tryck, 1, 1.0f, 300.0f },   { Section::tryck, 3, 0.5f, 16.0f },
        { Section::substans, 0, 0.5f, 0.3f },  { Section::substans, 1, 0.0f, 0.25f },
        { Section::substans, 2, 1.0f, 0.55f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (ravlund::randomiser::drawsOf (row.section)[static_cast<size_t> (row.index)].plain (row.f), row.plain, 1.0e-3f);

    struct Weight { float f, choice; };
    // Pairs just either side of 0.2, 0.35, 0.75 and 0.95 pin the boundaries. The five choices
    // therefore take widths 0.20, 0.15, 0.40, 0.20 and 0.05 of the unit interval, the shares the
    // dice test expects.
    for (auto [f, choice] : { Weight { 0.0f, 0 }, { 0.1999f, 0 }, { 0.2001f, 1 }, { 0.3499f, 1 }, { 0.3501f, 2 },
                              { 0.7499f, 2 }, { 0.7501f, 3 }, { 0.9499f, 3 }, { 0.9501f, 4 }, { 0.9999f, 4 } })
        EXPECT_EQ (ravlund::randomiser::weightedSynk (f), choice) << f;
}

TEST_F (EditorFixture, KastStaysInTheGenreAndLeavesLevelAndProgram)
{
    // Program 17 and a level of -7.5 are set before the editor opens, so any change afterwards
    // comes from KAST.
    processor.setCurrentProgram (17);
    testsupport::setPlain (processor, "niva", -7.5f);
    openEditor ("sv");

    for (int click = 0; click < 300; ++click)
    {
        // A fresh recorder for each click, so begins and ends count this click alone.
        Gestures gestures (processor);
        panel().getKastButton().onClick();

        for (const auto& [id, range] : kRanges)
        {
            const float v = plain (processor, id.c_str());
            // The small tolerance absorbs float rounding at the range ends.
            ASSERT_GE (v, range.first - 1.0e-3f) << id;
            ASSERT_LE (v, range.second + 1.0e-3f) << id;
        }
        // Each of the ten rolled parameters gets exactly one gesture, and every begin is closed by
        // an end. niva is not in the list, so it gets none.
        ASSERT_EQ (gestures.begins, once ({ "lengd", "diameter", "kondens", "vakuum", "insug", "synk", "sirap", "rost", "skarv", "blandning" }, processor));
        ASSERT_EQ (gestures.ends, gestures.begins);
    }
    EXPECT_NEAR (plain (processor, "niva"), -7.5f, 1.0e-5f);
    EXPECT_EQ (processor.getCurrentProgram(), 17);
    // After a roll nothing is selected, so the box shows its placeholder.
    EXPECT_EQ (panel().getPresetBox().getSelectedId(), 0) << "shows PRESET";
}

TEST_F (EditorFixture, DiceRollOneCardAndSynkFollowsItsWeights)
{
    openEditor ("sv");
    std::map<int, int> counts;
    // With 4000 rolls, the standard error of a share near 0.4 is about sqrt(0.4 × 0.6 / 4000) ≈
    // 0.008. The 0.03 tolerance below therefore leaves roughly four standard errors of room.
    const int rolls = 4000;
    for (int i = 0; i < rolls; ++i)
    {
        const auto before = testsupport::allPlain (processor);
        Gestures gestures (processor);
        panel().getDice (Section::tryck).onClick();
        ASSERT_EQ (gestures.begins, once ({ "vakuum", "insug", "synk", "sirap" }, processor));
        // SYNK's plain value is its choice index, 0 to 4, so the cast counts how often each choice
        // came up.
        ++counts[static_cast<int> (plain (processor, "synk"))];

        // The other cards' parameters are untouched.
        const auto after = testsupport::allPlain (processor);
        for (const char* id : { "lengd", "diameter", "kondens", "rost", "skarv", "blandning", "niva" })
        {
            const auto index = static_cast<size_t> (testsupport::param (processor, id).getParameterIndex());
            ASSERT_EQ (after[index], before[index]) << id;
        }
    }

    const double expected[] = { 0.20, 0.15, 0.40, 0.20, 0.05 };
    for (int choice = 0; choice < 5; ++choice)
        EXPECT_NEAR (counts[choice] / static_cast<double> (rolls), expected[choice], 0.03) << "SYNK choice " << choice;

    // The other two dice each roll only their own card's three parameters.
    for (auto section : { Section::tunnel, Section::substans })
    {
        Gestures gestures (processor);
        panel().getDice (section).onClick();
        EXPECT_EQ (gestures.begins, section == Section::tunnel ? once ({ "lengd", "diameter", "kondens" }, processor)
                                                                : once ({ "rost", "skarv", "blandning" }, processor));
    }
}

TEST_F (EditorFixture, KnuffStaysInsideAndNeverTouchesSynkOrLevel)
{
    processor.setCurrentProgram (5);
    openEditor ("sv");

    // Start from both ends of the range.
    for (const char* id : ravlund::randomiser::kKnuffIds)
        testsupport::param (processor, id).setValueNotifyingHost (juce::String (id).length() % 2 == 0 ? 0.0f : 1.0f);
    // Parameters whose ID has an even length start at 0 and the others at 1, so both clamped ends
    // are exercised. SYNK and level are captured here for the comparison after all the nudges.
    const float synk = plain (processor, "synk"), niva = plain (processor, "niva");

    for (int click = 0; click < 500; ++click)
    {
        // Normalised values before the click, in kKnuffIds order, for the step check below.
        std::vector<float> before;
        for (const char* id : ravlund::randomiser::kKnuffIds)
            before.push_back (testsupport::param (processor, id).getValue());

        Gestures gestures (processor);
        panel().getKnuffButton().onClick();
        // SYNK and niva are not in the list, so a nudge opens no gesture on them.
        ASSERT_EQ (gestures.begins, once ({ "lengd", "diameter", "kondens", "vakuum", "insug", "sirap", "rost", "skarv", "blandning" }, processor));

        for (size_t i = 0; i < std::size (ravlund::randomiser::kKnuffIds); ++i)
        {
            const float v = testsupport::param (processor, ravlund::randomiser::kKnuffIds[i]).getValue();
            ASSERT_GE (v, 0.0f);
            ASSERT_LE (v, 1.0f);
            // Each nudge moves a parameter by at most 0.07 of its normalised range, and the value
            // stays within 0 to 1 even when it starts at an end.
            ASSERT_LE (std::abs (v - before[i]), 0.07f + 1.0e-6f);
        }
    }
    EXPECT_EQ (plain (processor, "synk"), synk);
    EXPECT_EQ (plain (processor, "niva"), niva);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (panel().getPresetBox().getSelectedId(), 0);
}
