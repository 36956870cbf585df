// Writes the tunnel view, a sheet of knobs and the language button at a few
// settings as PNG files under the build folder (RAVLUND_PICTURES_DIR), for a
// person to look at, and checks each file reads back as the picture drawn.

#include "PixelHelpers.h"
#include "processor/ParameterLayout.h"
#include "sprak/Knapp.h"
#include "style/RavlundColours.h"
#include "style/RavlundLookAndFeel.h"
#include "style/TunnelView.h"
#include "support/ProcessorHelpers.h"
#include "sprak/SprakHelpers.h"

#include <gtest/gtest.h>

namespace
{

// The folder comes from RAVLUND_PICTURES_DIR as the build defines it, and every picture here is
// written into it.
const juce::File kFolder (RAVLUND_PICTURES_DIR);

void save (const juce::Image& image, const juce::String& name)
{
    // juce::File::createDirectory also succeeds when the folder already exists, so repeated runs
    // reuse it.
    ASSERT_TRUE (kFolder.createDirectory());
    const auto file = kFolder.getChildFile (name + ".png");
    // Deleting the old file first means a failed write cannot leave a previous run's picture under
    // this name.
    file.deleteFile();
    {
        // The stream lives in its own scope, so it is closed and flushed before the file is loaded
        // back.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    // The file is converted back to ARGB because sameImage compares exact pixels, so PNG's
    // lossless encoding must give every pixel back unchanged.
    const auto back = juce::ImageFileFormat::loadFrom (file).convertedToFormat (juce::Image::ARGB);
    EXPECT_TRUE (testsupport::sameImage (back, image)) << file.getFullPathName();
}

// One row of the tunnel table holds the plain values for four controls, the meter level and
// ducking gain given straight to the view, and the language.
struct Setting
{
    const char* name;
    float lengd, diameter, kondens, skarv, level, vakuumGain;
    bool english;
};

TEST (Pictures, TunnelView)
{
    const Setting settings[] = {
        { "tunnel-default-silent", 29.0f, 220.0f, 0.4f, 0.5f, 0.0f, 1.0f, false },
        { "tunnel-short-wide-dry-loud", 5.0f, 150.0f, 0.0f, 0.0f, 1.0f, 1.0f, false },
        { "tunnel-long-narrow-soaked-split", 85.0f, 600.0f, 1.0f, 1.0f, 0.8f, 1.0f, false },
        { "tunnel-loud-deeply-ducked", 40.0f, 320.0f, 0.3f, 0.3f, 1.0f, 0.2f, false },
        { "tunnel-english", 29.0f, 220.0f, 0.4f, 0.5f, 0.5f, 0.7f, true },
    };

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.name);
        // It is held for the whole row, so the view built below draws its texts in that row's
        // language.
        testsupport::ScopedLanguage language (true, s.english);
        RavlundProcessor processor;
        // Only these four controls are set. Every other parameter keeps the processor's default.
        for (const auto& [id, v] : { std::pair { ravlund::ids::lengd, s.lengd }, std::pair { ravlund::ids::diameter, s.diameter },
                                     std::pair { ravlund::ids::kondens, s.kondens }, std::pair { ravlund::ids::skarv, s.skarv } })
            testsupport::setPlain (processor, id, v);

        TunnelView view (processor);
        view.setSize (944, 212);
        // Level and gain are set on the view itself, so the picture needs no audio to have run.
        view.level = s.level;
        view.vakuumGain = s.vakuumGain;
        save (testsupport::render (944, 212, [&] (juce::Graphics& g) { view.paint (g); }, RavlundColours::panel), s.name);
    }
}

TEST (Pictures, KnobsAndLanguageButton)
{
    RavlundLookAndFeel laf;
    const struct
    {
        float position;
        juce::Colour accent;
        bool enabled;
    } knobs[] = {
        { 0.0f, RavlundColours::amber, true }, { 0.3f, RavlundColours::amber, true }, { 0.6f, RavlundColours::cold, true },
        { 1.0f, RavlundColours::rust, true },  { 0.6f, RavlundColours::rust, false },
    };

    // Each knob gets a 96 x 76 cell, side by side, on the card colour.
    const auto sheet = testsupport::render (
        96 * (int) std::size (knobs), 76,
        [&] (juce::Graphics& g)
        {
            for (size_t i = 0; i < std::size (knobs); ++i)
            {
                // A new slider for each cell keeps one knob's accent and enabled state from
                // carrying into the next.
                juce::Slider slider;
                slider.getProperties().set ("accent", (juce::int64) knobs[i].accent.getARGB());
                slider.setEnabled (knobs[i].enabled);
                // These are the same start and end angles that RavlundLookAndFeelTest measures its
                // arcs against.
                laf.drawRotarySlider (g, 96 * (int) i, 0, 96, 76, knobs[i].position, 1.25f * juce::MathConstants<float>::pi,
                                      2.75f * juce::MathConstants<float>::pi, slider);
            }
        },
        RavlundColours::card);
    save (sheet, "knobs");

    for (const bool english : { false, true })
    {
        testsupport::ScopedLanguage language (true, english);
        // The unnamed subclass only makes paintButton public, so it can be called outside a paint
        // of the component.
        struct : sprak::Knapp
        {
            using sprak::Knapp::paintButton;
        } knapp;
        knapp.aktiv = RavlundColours::amber;
        knapp.setSize (38, 14);
        // Four times the editor's size, so the letters can be seen.
        const auto image = testsupport::render (
            152, 56,
            [&] (juce::Graphics& g)
            {
                // A scale of 4 turns the button's 38 x 14 into the 152 x 56 image.
                g.addTransform (juce::AffineTransform::scale (4.0f));
                // The button is painted neither highlighted nor pressed.
                knapp.paintButton (g, false, false);
            },
            RavlundColours::panel);
        save (image, english ? "language-button-en" : "language-button-sv");
    }
}

} // namespace
