#include "processor/ParameterLayout.h"
#include "support/NormaliseBySearch.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using testsupport::param;

namespace
{
struct Layout
{
    const char* id;
    const char* name;
    float start, end, skew, defaultPlain, defaultNormalised;
    const char* label;
};

// Host order, ranges, skews and defaults as the host sees them.
const Layout kLayout[] = {
    { "lengd", "Längd", 5.0f, 85.0f, 0.5757166f, 29.0f, 0.5f, "" },
    { "diameter", "Diameter", 150.0f, 600.0f, 0.5582185f, 220.0f, 0.3539f, "" },
    { "kondens", "Kondens", 0.0f, 1.0f, 1.0f, 0.4f, 0.4f, "" },
    { "vakuum", "Vakuum", 0.0f, 1.0f, 1.0f, 0.6f, 0.6f, "" },
    { "insug", "Insug", 10.0f, 500.0f, 0.4090340f, 121.0f, 0.5448f, "" },
    { "synk", "Insug synk", 0.0f, 4.0f, 1.0f, 2.0f, 0.5f, "" },
    { "sirap", "Sirap", 0.0f, 40.0f, 1.0f, 12.0f, 0.3f, "" },
    { "rost", "Rost", 0.0f, 1.0f, 1.0f, 0.2f, 0.2f, "" },
    { "skarv", "Skarv", 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, "" },
    { "blandning", "Blandning", 0.0f, 1.0f, 1.0f, 0.35f, 0.35f, "" },
    { "niva", "Nivå", -24.0f, 6.0f, 1.0f, 0.0f, 0.8f, "dB" },
};
} // namespace

TEST (ParameterLayout, HostSeesElevenParametersInOrderWithRangesAndDefaults)
{
    RavlundProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 11);

    for (int i = 0; i < 11; ++i)
    {
        const auto& row = kLayout[i];
        SCOPED_TRACE (row.id);
        auto* prm = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (prm, nullptr);

        EXPECT_EQ (prm->paramID, row.id);
        EXPECT_EQ (prm->getName (100), juce::String::fromUTF8 (row.name));
        EXPECT_EQ (prm->getLabel(), row.label);
        EXPECT_EQ (prm->getVersionHint(), 1);
        EXPECT_TRUE (prm->isAutomatable());
        EXPECT_FALSE (prm->isMetaParameter());

        const auto& range = prm->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_NEAR (prm->getDefaultValue(), row.defaultNormalised, 1.0e-4f);
        EXPECT_NEAR (prm->convertFrom0to1 (prm->getDefaultValue()), row.defaultPlain, 1.0e-4f);
    }

    // The skew puts each range's centre at the middle of the knob.
    EXPECT_NEAR (param (p, "lengd").convertTo0to1 (29.0f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (param (p, "diameter").convertTo0to1 (280.0f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (param (p, "insug").convertTo0to1 (100.0f), 0.5f, 1.0e-6f);
    EXPECT_EQ (param (p, "niva").getNormalisableRange().interval, 0.1f);
}

// What a parameter holds must normalise to a value that gives it back bit for
// bit, or a saved state moves at every save and reopen. The framework's own
// skewed range missed by a few units in the last place ("lengd" 28.000082
// crept upwards at each round).
TEST (ParameterLayout, SkewedRangesGiveBackEveryValueTheyCanHold)
{
    RavlundProcessor p;
    for (const char* id : { "lengd", "diameter", "insug" })
    {
        SCOPED_TRACE (id);
        auto& prm = param (p, id);
        const juce::NormalisableRange<float> framework (prm.getNormalisableRange().start, prm.getNormalisableRange().end,
                                                        0.0f, prm.getNormalisableRange().skew);
        int misses = 0, frameworkMisses = 0;

        // Every 4099th float from 0 to 1, about 260,000 normalised values.
        for (std::uint32_t bits = 0; bits <= 0x3f800000u; bits += 4099)
        {
            const float plain = prm.convertFrom0to1 (std::bit_cast<float> (bits));
            ASSERT_EQ (plain, framework.convertFrom0to1 (std::bit_cast<float> (bits))); // denormalising is the framework's
            misses += ! juce::exactlyEqual (prm.convertFrom0to1 (prm.convertTo0to1 (plain)), plain);
            frameworkMisses += ! juce::exactlyEqual (framework.convertFrom0to1 (framework.convertTo0to1 (plain)), plain);
        }
        EXPECT_EQ (misses, 0);
        EXPECT_GT (frameworkMisses, 0); // the fault this guards against is real for this range

        // Values it cannot hold go to the nearest one it can, and stay there.
        juce::Random random (14);
        for (int i = 0; i < 2000; ++i)
        {
            const float v = prm.getNormalisableRange().start + random.nextFloat() * (prm.getNormalisableRange().end - prm.getNormalisableRange().start);
            const float held = prm.convertFrom0to1 (prm.convertTo0to1 (v));
            ASSERT_EQ (prm.convertFrom0to1 (prm.convertTo0to1 (held)), held) << v;
            ASSERT_NEAR (held, v, 1.0e-4f * std::max (1.0f, std::abs (v)));
        }
    }
}

// Normalising starts from the closed form and corrects it; it must land
// exactly where a search over every normalised value lands, for values the
// range holds, values between them, the ends, values outside and NaN.
TEST (ParameterLayout, SkewedNormalisingEqualsTheFullSearch)
{
    RavlundProcessor p;
    for (const char* id : { "lengd", "diameter", "insug" })
    {
        SCOPED_TRACE (id);
        auto& prm = param (p, id);
        const auto& range = prm.getNormalisableRange();
        const juce::NormalisableRange<float> framework (range.start, range.end, 0.0f, range.skew);
        const auto same = [&] (float plain)
        {
            const float expected = testsupport::normaliseBySearch (framework, plain), got = range.convertTo0to1 (plain);
            return std::bit_cast<std::uint32_t> (expected) == std::bit_cast<std::uint32_t> (got) || (std::isnan (expected) && std::isnan (got));
        };

        for (std::uint32_t bits = 0; bits <= 0x3f800000u; bits += 4099)
        {
            const float held = prm.convertFrom0to1 (std::bit_cast<float> (bits));
            for (const float plain : { held, std::nextafter (held, range.start - 1.0f), std::nextafter (held, range.end + 1.0f) })
                ASSERT_TRUE (same (plain)) << plain;
        }
        for (const float plain : { range.start, range.end, range.start - 1.0f, range.end + 1.0f, -1.0e30f, 1.0e30f, 0.0f,
                                   std::nextafter (range.start, range.end), std::nextafter (range.end, range.start),
                                   std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity() })
            EXPECT_TRUE (same (plain)) << plain;
    }
}

TEST (ParameterLayout, ValueTexts)
{
    struct Row { const char* id; float plain; const char* text; };
    const Row rows[] = {
        { "lengd", 28.5f, "28 ms" },     { "lengd", 29.5f, "30 ms" }, // ties go to the even number
        { "lengd", 29.0f, "29 ms" },     { "insug", 121.0f, "121 ms" },
        { "diameter", 600.0f, "600 Hz" }, { "diameter", 220.4f, "220 Hz" },
        { "kondens", 0.125f, "12 %" },   { "kondens", 0.015f, "2 %" },
        { "kondens", 0.005f, "0 %" },    { "kondens", 1.0f, "100 %" },
        { "blandning", 0.35f, "35 %" },  { "vakuum", 0.6f, "60 %" },
        { "sirap", 12.0f, "12.0 ms" },   { "sirap", 0.0f, "0.0 ms" },
        { "niva", -24.0f, "-24.0" },     { "niva", 0.0f, "0.0" },     { "niva", 6.0f, "6.0" },
        { "synk", 2.0f, "1/16" },        { "synk", 0.0f, "FRI" },     { "synk", 4.0f, "1/4" },
    };

    RavlundProcessor p;
    for (const auto& row : rows)
    {
        auto& prm = param (p, row.id);
        EXPECT_EQ (prm.getText (prm.convertTo0to1 (row.plain), 0), row.text) << row.id << " at " << row.plain;
    }

    // A host asking for four characters still gets the whole text.
    auto& insug = param (p, "insug");
    EXPECT_EQ (insug.getText (insug.convertTo0to1 (121.0f), 4), "121 ms");
}

TEST (ParameterLayout, TextEntry)
{
    struct Row { const char* id; const char* text; float plain; };
    const Row rows[] = {
        { "lengd", "45 ms", 45.0f },   { "lengd", "45", 45.0f },
        { "lengd", "x", 5.0f },        { "insug", "", 10.0f },   // no number reads 0, clamped to the bottom
        { "lengd", "900", 85.0f },
        { "kondens", "0.4", 0.4f },    { "kondens", "40", 1.0f }, // a bare number is the fraction itself
        { "kondens", "40 %", 0.4f },   { "kondens", "40%", 0.4f }, // the shown text reads back
        { "blandning", " 12 % ", 0.12f }, { "rost", "250 %", 1.0f },
        { "synk", "1/8", 3.0f },       { "synk", "FRI", 0.0f },  { "synk", "1/9", 0.0f },
        { "sirap", "12.5 ms", 12.5f },
    };

    RavlundProcessor p;
    for (const auto& row : rows)
    {
        auto& prm = param (p, row.id);
        EXPECT_NEAR (prm.convertFrom0to1 (prm.getValueForText (row.text)), row.plain, 1.0e-4f)
            << row.id << " from '" << row.text << "'";
    }

    // Every percentage text the plug-in shows reads back as itself.
    auto& kondens = param (p, "kondens");
    for (int percent = 0; percent <= 100; ++percent)
    {
        const auto shown = kondens.getText (static_cast<float> (percent) / 100.0f, 0);
        EXPECT_EQ (kondens.getText (kondens.getValueForText (shown), 0), shown);
    }

    // "niva" snaps to its 0.1 dB step once set.
    auto& niva = param (p, "niva");
    niva.setValueNotifyingHost (niva.getValueForText ("1.26"));
    EXPECT_EQ (niva.getCurrentValueAsText(), "1.3");
    EXPECT_NEAR (testsupport::plain (p, "niva"), 1.3f, 1.0e-5f);
}
