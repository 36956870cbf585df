/*
 * Checks how the language button paints its two halves and its outline in each language state, by
 * rendering it to an image and reading pixels back. A local subclass lifts paintButton into public
 * reach so draw() can paint with chosen hover and press flags, and textIn() checks that every
 * strongly covered pixel in a column range has one colour; the table test runs each case through
 * both.
 */
#include "SprakHelpers.h"
#include "sprak/Knapp.h"
#include "style/RavlundColours.h"
#include "style/PixelHelpers.h"

#include <gtest/gtest.h>

using testsupport::near;
using testsupport::ScopedLanguage;

namespace
{

// Re-exposes paintButton so the test can paint without a window or mouse events.
struct Knapp : sprak::Knapp
{
    using sprak::Knapp::paintButton;
};

// Drawn on a transparent image, every pixel a text touches carries the text's
// own colour once unpremultiplied, so each half's code can be read directly:
// its solidly covered pixels inside the outline, columns [x0, x1).
::testing::AssertionResult textIn (const juce::Image& image, int x0, int x1, juce::Colour expected)
{
    // Counts the pixels that pass the alpha cut, so a blank range fails instead of passing
    // vacuously.
    int solid = 0;
    // Skips two rows at the top and bottom, where the outline lies.
    for (int y = 2; y < image.getHeight() - 2; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Antialiased edges below alpha 160 carry blended colour, so they are not checked.
            if (c.getAlpha() < 160)
                continue;
            ++solid;
            // Alpha is copied from the expected colour, so only the colour channels are compared,
            // within a tolerance of 3.
            if (testsupport::difference (c.withAlpha (expected.getAlpha()), expected) > 3)
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << c.toDisplayString (true);
        }
    // Fewer than five solid pixels means the half holds no text.
    if (solid < 5)
        return ::testing::AssertionFailure() << "no text in columns " << x0 << " to " << x1;
    return ::testing::AssertionSuccess();
}

juce::Image draw (Knapp& k, bool highlighted, bool down)
{
    return testsupport::render (k.getWidth(), k.getHeight(), [&] (juce::Graphics& g) { k.paintButton (g, highlighted, down); });
}

TEST (Knapp, LightsTheActiveLanguageAndOutlinesOnHover)
{
    const auto amber = RavlundColours::amber, passive = juce::Colour (0xff8b8e91), frame = juce::Colour (0xff34383b);

    const struct
    {
        const char* name;
        bool loaded, english, highlighted;
        juce::Colour sv, en, outline;
    } rows[] = {
        { "Swedish", true, false, false, amber, passive, frame },
        { "English", true, true, false, passive, amber, frame },
        { "English under the mouse", true, true, true, passive, amber, amber.withAlpha (0.7f) },
        { "nothing loaded yet reads as Swedish", false, true, false, amber, passive, frame },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ScopedLanguage language (row.loaded, row.english);
        Knapp knapp;
        knapp.aktiv = amber; // as the editor sets it
        knapp.setSize (38, 14);

        const auto idle = draw (knapp, row.highlighted, false);
        EXPECT_TRUE (textIn (idle, 2, 18, row.sv)) << "SV";
        EXPECT_TRUE (textIn (idle, 20, 36, row.en)) << "EN";
        // Column 19 on the top row sits between the text ranges [2, 18) and [20, 36), so it reads
        // the outline.
        EXPECT_TRUE (near (idle.getPixelAt (19, 0), row.outline)) << "outline";
        EXPECT_TRUE (testsupport::sameImage (idle, draw (knapp, row.highlighted, true))) << "pressing changes nothing";
    }
}

} // namespace
