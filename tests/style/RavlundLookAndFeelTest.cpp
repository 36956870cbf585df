/*
 * Draws RavlundLookAndFeel's widgets into software images and compares single pixels with the
 * palette, within near's few steps of anti-aliasing. The widgets covered are the knob's value arc,
 * disabled fading and accent property, a box too small to draw in, the combo box, and the fonts
 * and value box the look hands out. Knob fixes the draw to 100 x 100 at the origin, so arcAt can
 * work out from geometry alone which pixel lies on the arc.
 */
#include "PixelHelpers.h"
#include "style/RavlundColours.h"
#include "style/RavlundLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::near;
using testsupport::render;

namespace
{

// The angles run clockwise from twelve o'clock, with x from sin and y from minus cos, as arcAt
// uses them. Start at 1.25π is lower left, end at 2.75π is lower right, and the sweep between them
// is 1.5π.
constexpr float kStart = 1.25f * juce::MathConstants<float>::pi;
constexpr float kEnd = 2.75f * juce::MathConstants<float>::pi;

// A 100 x 100 knob: centre (50, 50), arc radius 40.32, track 6.24 px thick,
// body radius 28.8.
struct Knob
{
    // Each Knob has its own look and slider. A fresh slider has no "accent" property and is
    // enabled, so the arc is amber unless a test changes it.
    RavlundLookAndFeel laf;
    juce::Slider slider;

    juce::Image draw (float position)
    {
        return render (
            100, 100, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 100, 100, position, kStart, kEnd, slider); },
            RavlundColours::card);
    }

    // The pixel on the arc's centre line at a fraction of the sweep.
    static juce::Colour arcAt (const juce::Image& image, float fraction)
    {
        // For example, fraction 0.5 gives angle 2π, so the point is (50 + 0, 50 − 40.32) = (50,
        // 9.68), which floors to pixel (50, 9) at the top of the arc.
        const float angle = kStart + fraction * (kEnd - kStart);
        return image.getPixelAt ((int) std::floor (50.0f + 40.32f * std::sin (angle)),
                                 (int) std::floor (50.0f - 40.32f * std::cos (angle)));
    }
};

TEST (Knob, ValueArcAppearsOnlyAboveTheBottomOfTheRange)
{
    const struct
    {
        float position;
        bool arc;
    } rows[] = { { 0.0f, false }, { 0.002f, false }, { 0.0025f, true }, { 0.5f, true }, { 1.0f, true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.position);
        Knob knob;
        const auto image = knob.draw (row.position);
        EXPECT_TRUE (near (Knob::arcAt (image, 0.0f), row.arc ? RavlundColours::amber : RavlundLookAndFeel::knobTrack()));
    }

    Knob knob;
    // At 0.5 the arc fills the sweep up to its top. Fraction 0.45 falls inside it and 0.75 lies
    // past it.
    const auto half = knob.draw (0.5f);
    EXPECT_TRUE (near (Knob::arcAt (half, 0.45f), RavlundColours::amber)) << "arc up to the value";
    EXPECT_TRUE (near (Knob::arcAt (half, 0.75f), RavlundLookAndFeel::knobTrack())) << "bare track beyond it";
}

TEST (Knob, DisabledKnobFadesArcAndPointerButNotTrackOrBody)
{
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        // A disabled knob draws its arc and pointer at 0.35 of their alpha.
        const float a = enabled ? 1.0f : 0.35f;
        Knob knob;
        knob.slider.setEnabled (enabled);
        const auto image = knob.draw (0.5f); // the pointer stands straight up

        const auto track = RavlundLookAndFeel::knobTrack(), body = RavlundLookAndFeel::knobBody();
        const auto amber = RavlundColours::amber;
        // Two amber layers lie on the track at a quarter of the alpha and at the full alpha, each
        // scaled by a.
        EXPECT_TRUE (near (Knob::arcAt (image, 0.25f), track.overlaidWith (amber.withAlpha (0.25f * a)).overlaidWith (amber.withAlpha (a))));
        // (49, 38) is 12 px straight above the centre, inside the 28.8 px body, where the upright
        // pointer lies.
        EXPECT_TRUE (near (image.getPixelAt (49, 38), body.overlaidWith (RavlundColours::white.withAlpha (a)))) << "pointer";
        EXPECT_TRUE (near (Knob::arcAt (image, 0.75f), track));
        // (35, 50) is 15 px left of the centre, inside the body and away from the pointer.
        EXPECT_TRUE (near (image.getPixelAt (35, 50), body));
    }
}

TEST (Knob, AccentIsTheLow32BitsOfTheAccentProperty)
{
    const struct
    {
        const char* name;
        juce::var accent;
        juce::Colour expected;
    } rows[] = {
        { "none", {}, RavlundColours::amber },
        { "cold", (juce::int64) RavlundColours::cold.getARGB(), RavlundColours::cold },
        { "rust, upper bits set", (juce::int64) 0x1234'0000'0000 | (juce::int64) RavlundColours::rust.getARGB(), RavlundColours::rust },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Knob knob;
        if (! row.accent.isVoid())
            knob.slider.getProperties().set ("accent", row.accent);
        // At position 1.0 the arc covers the whole sweep, so its top (fraction 0.5) shows the
        // accent.
        EXPECT_TRUE (near (Knob::arcAt (knob.draw (1.0f), 0.5f), row.expected));
    }
}

// A box no more than 4 px high leaves nothing after the 2 px margin: no track,
// however wide it is.
TEST (Knob, ABoxWithoutAreaDrawsNoTrack)
{
    RavlundLookAndFeel laf;
    juce::Slider slider;
    // The box is 40 wide and 3 high at (4, 4). The image starts transparent, with no background
    // fill.
    const auto image = render (48, 12, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 4, 4, 40, 3, 1.0f, kStart, kEnd, slider); });

    // Forcing alpha to 1 compares the colour alone, so even a faint track pixel would fail the
    // check.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_GT (testsupport::difference (image.getPixelAt (x, y).withAlpha (1.0f), RavlundLookAndFeel::knobTrack()), 8)
                << x << ", " << y;
}

TEST (ComboBox, WellOutlineAndAmberArrowWhateverTheBoxSays)
{
    RavlundLookAndFeel laf;
    juce::ComboBox box;
    // A red arrow colour set on the box must not show, because the arrow stays amber.
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::red);
    // The box is 236 x 32 and drawn pressed, with its button at x 200 to 236 across the full
    // height.
    const auto image = render (236, 32, [&] (juce::Graphics& g) { laf.drawComboBox (g, 236, 32, true, 200, 0, 36, 32, box); },
                               RavlundColours::panel);

    EXPECT_TRUE (near (image.getPixelAt (118, 0), RavlundColours::edgeHi)) << "outline";
    EXPECT_TRUE (near (image.getPixelAt (40, 16), RavlundColours::well)) << "field";
    // (217, 14) sits near the button's horizontal centre, on the arrow. The pixel 8 px lower is
    // past its point.
    EXPECT_TRUE (near (image.getPixelAt (217, 14), RavlundColours::amber)) << "arrow";
    EXPECT_TRUE (near (image.getPixelAt (217, 22), RavlundColours::well)) << "below the arrow's point";
}

TEST (Fonts, MenusComboBoxesAndValueBoxes)
{
    RavlundLookAndFeel laf;
    juce::ComboBox box;
    const auto sans = juce::Font::getDefaultSansSerifFontName();

    const struct
    {
        const char* name;
        juce::Font font;
        bool bold;
        float height, kerning;
    } rows[] = {
        { "popup menu", laf.getPopupMenuFont(), false, 14.0f, 0.0f },
        { "combo box", laf.getComboBoxFont (box), true, 13.0f, 0.06f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.font.getTypefaceName(), sans);
        EXPECT_EQ (row.font.isBold(), row.bold);
        EXPECT_FLOAT_EQ (row.font.getHeight(), row.height);
        EXPECT_FLOAT_EQ (row.font.getExtraKerningFactor(), row.kerning);
    }
}

// A slider given this look builds its value box through it: amber monospaced
// figures, centred, on nothing.
TEST (Fonts, SliderValueBoxIsCentredAmberMonospaced)
{
    RavlundLookAndFeel laf;
    juce::Slider slider;
    // The look is attached before the text box style is set, so the value box is built through it.
    slider.setLookAndFeel (&laf);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 18);

    juce::Label* box = nullptr;
    // If the slider had more than one Label child, the last one found would be taken.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);

    EXPECT_EQ (box->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (box->getFont().getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 13.0f);
    EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (box->findColour (juce::Label::textColourId), RavlundColours::amber);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getAlpha(), 0);

    // Leaves the slider on the default look before either object goes out of scope.
    slider.setLookAndFeel (nullptr);
}

} // namespace
