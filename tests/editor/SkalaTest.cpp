/*
 * Checks the zoom-step helpers in four layers: tolka turns stored text into a step, narmaste snaps
 * a factor to a step, xftDpi reads a DPI from an X resource string, and standard picks a default
 * step from a host scale, a desktop factor and JUCE's own scale. The SkalaFile fixture points HOME
 * at a fresh temporary folder, so valj and vald use a settings file that the test can write raw
 * and read back through sprak::installningar(). Within each file test the steps run in order, and
 * each relies on the file or in-memory state the step before left behind.
 */
#include "editor/Skala.h"
#include "sprak/SprakHelpers.h"
#include "sprak/Sprak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (Skala, StoredTextsThatCount)
{
    // Every value in kSteg must come back from its own decimal text; the list below then rejects
    // whitespace, decimals, a sign, a percent sign, leading zeros, exponents, numbers between or
    // outside the steps, and a value past the int range.
    for (int step : skala::kSteg)
        EXPECT_EQ (skala::tolka (juce::String (step)), step);

    // Missing, not a number, or not one of the five steps: no choice at all.
    for (const char* bad : { "", "abc", "150 ", " 150", "150.0", "1.5", "150%", "0150", "1e2", "120", "250", "0", "-100",
                             "99", "201", "2147483648" })
        EXPECT_EQ (skala::tolka (bad), std::nullopt) << '"' << bad << '"';
}

TEST (Skala, SnapsToTheNearestStep)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Midpoints round up: 1.12 gives 100 but 1.125 gives 125. Factors below 1 clamp to 100 and
    // finite factors above 2 clamp to 200 (1e30 gives 200), while infinity and NaN fall back to
    // 100 instead of clamping.
    const std::pair<double, int> rows[] = {
        { 1.0, 100 },   { 1.12, 100 }, { 1.125, 125 }, { 1.25, 125 }, { 1.4, 150 },   { 1.5, 150 }, { 1.7, 175 },
        { 1.875, 200 }, { 2.0, 200 },  { 3.0, 200 },   { 0.5, 100 },  { 0.0, 100 },   { -2.0, 100 },
        { 1.0e30, 200 }, { inf, 100 }, { std::nan (""), 100 },
    };
    for (auto [factor, step] : rows)
        EXPECT_EQ (skala::narmaste (factor), step) << factor;
}

TEST (Skala, ReadsXftDpiFromTheResourceString)
{
    // Only the exact key Xft.dpi counts, so *.dpi and Xft.dpiX give nothing; a tab or a space may
    // follow the colon, fractions are kept, and an empty, non-numeric, zero or negative value, an
    // empty string or a null pointer gives no value.
    const std::pair<const char*, std::optional<double>> rows[] = {
        { "Xft.dpi:\t192\n", 192.0 },
        { "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0 },
        { "Xft.dpi: 120", 120.0 },
        { "Xft.dpi:\t96.5\n", 96.5 },
        { "*.dpi:\t192\n", std::nullopt },
        { "Xft.dpiX:\t192\n", std::nullopt },
        { "Xft.dpi:\n", std::nullopt },
        { "Xft.dpi:\tbig\n", std::nullopt },
        { "Xft.dpi:\t-96\n", std::nullopt },
        { "Xft.dpi:\t0\n", std::nullopt },
        { "", std::nullopt },
        { nullptr, std::nullopt },
    };
    for (auto [resources, dpi] : rows)
        EXPECT_EQ (skala::xftDpi (resources), dpi) << (resources != nullptr ? resources : "(null)");
}

TEST (Skala, DefaultFollowsTheHostThenTheDesktop)
{
    struct Row { std::optional<double> host, desktop; double juceScale; int expected; };
    // Worked rows: a host factor of 1 or 0 is ignored and the desktop decides. The desktop factor
    // is divided by JUCE's scale before snapping, so 2.0 / 2.0 gives 100 and 3.0 / 1.5 gives 200.
    // A JUCE scale of 0 leaves the desktop factor as it is (2.0 gives 200).
    const Row rows[] = {
        { std::nullopt, std::nullopt, 1.0, 100 },
        { 2.0, std::nullopt, 1.0, 200 },          // the host's content scale
        { 1.5, 2.0, 1.0, 150 },                   // the host wins over the desktop
        { 1.3, std::nullopt, 1.0, 125 },          // snapped
        { 1.0, 2.0, 1.0, 200 },                   // a host that says 1 does not know: the desktop decides
        { 0.0, 1.5, 1.0, 150 },
        { std::nullopt, 2.0, 1.0, 200 },          // Xft.dpi 192
        { std::nullopt, 1.5, 1.0, 150 },          // Xft.dpi 144
        { std::nullopt, 2.0, 2.0, 100 },          // JUCE already scales the window by 2
        { std::nullopt, 3.0, 1.5, 200 },
        { std::nullopt, 2.0, 0.0, 200 },
        { std::nullopt, 1.0e22, 1.0, 200 },       // an absurd Xft.dpi
        { 1.0e30, std::nullopt, 1.0, 200 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (skala::standard (r.host, r.desktop, r.juceScale), r.expected)
            << (r.host ? *r.host : -1.0) << ", " << (r.desktop ? *r.desktop : -1.0) << ", " << r.juceScale;
}

//==============================================================================
// The shared settings file, in a temporary home.
class SkalaFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The unique temporary name is turned into a folder, which the next line asserts.
        home = juce::File::createTempFile ("ravlund-home");
        ASSERT_TRUE (home.createDirectory());
        environment.set ("HOME", home.getFullPathName());
        // The path where the test expects sprak::installningar() to land once HOME is redirected;
        // write and the file checks rely on it.
        settings = home.getChildFile (".config/Vandrofon/TRASSELBO.settings");
    }

    void TearDown() override { home.deleteRecursively(); }

    void write (const juce::String& values)
    {
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        // Replaces the whole file with a PROPERTIES document holding just the given VALUE
        // elements, so each call starts from exactly those keys.
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values
                                               + "</PROPERTIES>\n"));
    }

    // Each call opens a new PropertiesFile, so the result shows what is on disk now; "(none)"
    // marks a missing key.
    juce::String stored (const char* key) { return juce::PropertiesFile (sprak::installningar()).getValue (key, "(none)"); }

    testsupport::ScopedEnvironment environment;
    juce::File home, settings;
};

TEST_F (SkalaFile, StoredReloadedAndKeptBesideSiblingKeys)
{
    // Asked before any file exists, which must give no choice and must not create the file.
    EXPECT_EQ (skala::vald(), std::nullopt) << "no file, no choice";
    EXPECT_FALSE (settings.exists()) << "asking does not create the file";

    // Sibling keys are stored first so the next lines can show that valj rewrites only its own
    // key.
    write ("  <VALUE name=\"sprak\" val=\"en\"/>\n  <VALUE name=\"brus\" val=\"7\"/>\n");
    EXPECT_TRUE (skala::valj (175));
    EXPECT_EQ (skala::vald(), 175);
    EXPECT_EQ (stored ("skala"), "175");
    EXPECT_EQ (stored ("sprak"), "en");
    EXPECT_EQ (stored ("brus"), "7");

    // Another plug-in of the family stores its choice: that is what counts.
    EXPECT_TRUE (sprak::sparaVarde ("skala", "125"));
    // vald reads the file again instead of remembering 175, so a value stored by another writer
    // takes over.
    EXPECT_EQ (skala::vald(), 125);

    // The language button keeps the zoom, and the zoom keeps the language.
    EXPECT_TRUE (sprak::sparaVarde ("sprak", "sv"));
    // Saving one key through sparaVarde leaves the other keys in place.
    EXPECT_EQ (stored ("skala"), "125");
}

TEST_F (SkalaFile, BadStoredValuesMeanNoChoiceAndAreLeftAlone)
{
    const char* const rows[] = {
        "",                                           // no "skala" key
        "  <VALUE name=\"skala\" val=\"\"/>\n",
        "  <VALUE name=\"skala\" val=\"stor\"/>\n",
        "  <VALUE name=\"skala\" val=\"150.0\"/>\n",
        "  <VALUE name=\"skala\" val=\"120\"/>\n",
        "  <VALUE name=\"skala\" val=\"300\"/>\n",
        "  <VALUE name=\"skala\" val=\"-150\"/>\n",
        "  <VALUE name=\"skala\"/>\n",
    };
    for (const char* row : rows)
    {
        // Each row sits beside a valid sprak key; comparing the file before and after shows that
        // vald only reads, even when the value is bad.
        write (juce::String ("  <VALUE name=\"sprak\" val=\"sv\"/>\n") + row);
        const auto before = settings.loadFileAsString();
        EXPECT_EQ (skala::vald(), std::nullopt) << row;
        EXPECT_EQ (settings.loadFileAsString(), before) << "not rewritten until the user chooses: " << row;
    }
}

TEST_F (SkalaFile, UnwritableSettingsKeepTheChoiceForTheSession)
{
    // A file we cannot read is not replaced by our one key.
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    // Control bytes and no XML make the file unreadable as settings; valj must report failure,
    // keep it byte for byte, and still hold 150 for vald.
    const juce::String foreign ("\x01\x02 not a settings file");
    ASSERT_TRUE (settings.replaceWithText (foreign));
    EXPECT_FALSE (skala::valj (150));
    EXPECT_EQ (settings.loadFileAsString(), foreign);
    EXPECT_EQ (skala::vald(), 150) << "held in memory";

    // A folder that cannot be made: still held, a later choice too.
    ASSERT_TRUE (home.getChildFile (".config").deleteRecursively());
    // A plain file where the .config folder should be stops the settings folder from being
    // created.
    ASSERT_TRUE (home.getChildFile (".config").replaceWithText ("a file where the folder should be"));
    EXPECT_FALSE (skala::valj (200));
    EXPECT_EQ (skala::vald(), 200);

    // Once the file can be written the choice goes there, and the file rules again.
    ASSERT_TRUE (home.getChildFile (".config").deleteFile());
    // With the blocking file gone the folder can be made again, valj succeeds, and afterwards the
    // value on disk overrides the one held in memory.
    EXPECT_TRUE (skala::valj (125));
    EXPECT_EQ (stored ("skala"), "125");
    EXPECT_TRUE (sprak::sparaVarde ("skala", "175"));
    EXPECT_EQ (skala::vald(), 175);
}
