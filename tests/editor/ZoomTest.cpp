#include "EditorFixture.h"
#include "HeaderPixels.h"

#include "editor/Skala.h"
#include "style/PixelHelpers.h"
#include "style/RavlundColours.h"

namespace
{
juce::Image snapshot (RavlundEditor& editor) { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); }

juce::Point<int> scaled (float x, float y, float f) { return (juce::Point<float> (x, y) * f).toInt(); }

// Whether any pixel of a panel-unit rectangle, zoomed by f, is near the colour.
bool anyNear (const juce::Image& image, juce::Rectangle<float> area, float f, juce::Colour colour, int tolerance)
{
    const auto r = (area * f).toNearestInt();
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (testsupport::difference (image.getPixelAt (x, y), colour) <= tolerance)
                return true;
    return false;
}

// Scanning one row to the right from x0: how many pixels the first edge from
// `from` to `to` takes to rise from 10 % to 90 % of the way (green channel).
int riseOfFirstEdge (const juce::Image& image, int y, int x0, int x1, juce::Colour from, juce::Colour to)
{
    const auto level = [&] (int x)
    { return (image.getPixelAt (x, y).getGreen() - from.getGreen()) / float (to.getGreen() - from.getGreen()); };

    int lastLow = x0;
    for (int x = x0; x < x1; ++x)
    {
        if (level (x) <= 0.1f)
            lastLow = x;
        else if (level (x) >= 0.9f)
            return x - lastLow;
    }
    return -1;
}
} // namespace

TEST_F (EditorFixture, EachZoomStepScalesTheWholePanel)
{
    for (int step : skala::kSteg)
    {
        const auto text = juce::String (step);
        SCOPED_TRACE (text + " %");
        openEditor ("sv", text.toRawUTF8());
        const float f = static_cast<float> (step) / 100.0f;

        EXPECT_EQ (editor->getZoom(), step);
        EXPECT_EQ (editor->getWidth(), juce::roundToInt (1000 * f));
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (640 * f));
        EXPECT_FALSE (editor->isResizable());

        // The layout itself is unchanged, in panel units.
        EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 1000, 640));
        EXPECT_EQ (panel().getKnob ("lengd")->getBounds(), juce::Rectangle<int> (36, 380, 96, 94));
        EXPECT_EQ (editor->getLocalArea (&panel(), panel().getLocalBounds()), editor->getLocalBounds());

        const auto image = snapshot (*editor);
        ASSERT_EQ (image.getWidth(), editor->getWidth());

        for (int x : RavlundPanel::kCardX)
        {
            const auto p = scaled (static_cast<float> (x) + 20.0f, 530.0f, f);
            EXPECT_EQ (image.getPixelAt (p.x, p.y), RavlundColours::card) << "card body at " << x;
            const auto corner = scaled (static_cast<float> (x) + 1.0f, 323.0f, f);
            EXPECT_NE (image.getPixelAt (corner.x, corner.y), RavlundColours::card) << "rounded corner at " << x;
        }

        // "LÄNGD"'s value in amber, inside its value box under the knob.
        EXPECT_TRUE (anyNear (image, { 56.0f, 458.0f, 56.0f, 14.0f }, f, RavlundColours::amber, 12));
        EXPECT_FALSE (anyNear (image, { 36.0f, 476.0f, 96.0f, 10.0f }, f, RavlundColours::amber, 12)) << "nothing amber below it";

        // The SV | EN button: its outline's top edge, and "SV" lit in amber.
        const auto edge = scaled (262.0f, 26.0f, f);
        EXPECT_TRUE (testsupport::near (image.getPixelAt (edge.x, edge.y), juce::Colour (0xff34383b), 40));
        EXPECT_TRUE (anyNear (image, { 245.0f, 28.0f, 16.0f, 10.0f }, f, RavlundColours::amber, 40));
        auto& button = editor->getLanguageButton();
        EXPECT_EQ (editor->getLocalArea (&button, button.getLocalBounds().toFloat()).toNearestInt(),
                   (juce::Rectangle<float> (243.0f, 26.0f, 38.0f, 14.0f) * f).toNearestInt());

        // The title, the strapline and the button stay apart at every size.
        testsupport::expectClearHeader (*editor, text);
        editor.reset();
    }
}

TEST_F (EditorFixture, TextIsDrawnAtTheZoomedResolution)
{
    openEditor ("sv", "100");
    const auto small = snapshot (*editor);
    editor.reset();
    openEditor ("sv", "200");
    const auto large = snapshot (*editor);

    // The left stem of the "D" of the "DIAMETER" caption (white on the card).
    const int y = 2 * 370, x0 = 2 * 132, x1 = 2 * 228;
    const int sharp = riseOfFirstEdge (large, y, x0, x1, RavlundColours::card, RavlundColours::white);
    EXPECT_GE (sharp, 1);
    EXPECT_LE (sharp, 2) << "10 % to 90 % across a glyph edge";

    // The same caption at 100 %, enlarged as a picture: the edge smears.
    juce::Image upscaled (juce::Image::ARGB, 2000, 1280, true);
    {
        juce::Graphics g (upscaled);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (small, juce::AffineTransform::scale (2.0f));
    }
    EXPECT_GE (riseOfFirstEdge (upscaled, y, x0, x1, RavlundColours::card, RavlundColours::white), 3);
}

TEST_F (EditorFixture, ChoosingASizeStoresItForTheNextEditor)
{
    openEditor ("en");
    EXPECT_EQ (editor->getZoom(), 100) << "no stored size, no desktop: 100 %";
    EXPECT_EQ (juce::PropertiesFile (sprak::installningar()).getValue ("skala", "(none)"), "(none)") << "opening stores nothing";

    // The menu offers the five sizes and ticks the current one.
    auto ticks = [this]
    {
        juce::StringArray items;
        const auto menu = editor->createContextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text.endsWith (" %"))
                items.add (it.getItem().text + (it.getItem().isTicked ? "*" : ""));
        return items;
    };
    EXPECT_EQ (ticks(), juce::StringArray ({ "100 %*", "125 %", "150 %", "175 %", "200 %" }));

    auto other = std::make_unique<RavlundEditor> (processor);
    editor->chooseZoom (200);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 2000, 1280));
    EXPECT_EQ (ticks(), juce::StringArray ({ "100 %", "125 %", "150 %", "175 %", "200 %*" }));
    EXPECT_EQ (juce::PropertiesFile (sprak::installningar()).getValue ("skala"), "200");
    EXPECT_EQ (juce::PropertiesFile (sprak::installningar()).getValue ("sprak"), "en");
    EXPECT_EQ (other->getWidth(), 1000) << "an editor already open keeps its size";

    editor = std::make_unique<RavlundEditor> (processor);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 2000, 1280));

    // A language change rebuilds the panel at the same size.
    editor->getLanguageButton().onClick();
    testsupport::pumpMessages();
    EXPECT_EQ (editor->getWidth(), 2000);
    EXPECT_EQ (editor->getLocalArea (&panel(), panel().getLocalBounds()), editor->getLocalBounds());
    other.reset();
}

TEST_F (EditorFixture, HostScaleChoosesTheSizeUntilTheUserDoes)
{
    openEditor ("sv");

    // What the VST3 wrapper passes on from a host, and a host that knows nothing.
    editor->setScaleFactor (1.5f);
    EXPECT_EQ (editor->getZoom(), 150);
    EXPECT_EQ (editor->getWidth(), 1500);
    EXPECT_TRUE (editor->getTransform().isIdentity()) << "not scaled a second time by JUCE";
    editor->setScaleFactor (1.0f);
    EXPECT_EQ (editor->getZoom(), 100);
    editor->setScaleFactor (2.2f);
    EXPECT_EQ (editor->getZoom(), 200);

    // A stored choice wins, and a stored bad value is no choice.
    editor.reset();
    openEditor ("sv", "125");
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getZoom(), 125);
    editor.reset();
    openEditor ("sv", "130");
    const auto before = settings.loadFileAsString();
    editor->setScaleFactor (2.0f);
    EXPECT_EQ (editor->getZoom(), 200);
    EXPECT_EQ (settings.loadFileAsString(), before) << "not rewritten until the user chooses";
}
