/*
 * A LookAndFeel_V4 that sets the dark palette's colours once in its constructor, then answers
 * JUCE's draw and font callbacks for knobs, closed combo boxes, popup menus and slider value
 * boxes. Knobs read their accent per slider through accentOf, so one look-and-feel instance can
 * serve knobs of different colours. All geometry is derived from the bounds JUCE passes in, so the
 * same code draws at any size.
 */
#include "RavlundLookAndFeel.h"

#include "RavlundColours.h"
#include "RavlundFonts.h"

#include <algorithm>
#include <cmath>

using namespace RavlundColours;

RavlundLookAndFeel::RavlundLookAndFeel()
{
    using juce::Slider, juce::Label, juce::ComboBox, juce::PopupMenu, juce::TextEditor, juce::CaretComponent;
    const auto none = juce::Colours::transparentBlack;

    // Value boxes: amber figures straight on the card, no box around them.
    setColour (Slider::textBoxTextColourId, amber);
    // The value box gets no outline or fill of its own, so the card behind it shows through.
    setColour (Slider::textBoxOutlineColourId, none);
    setColour (Slider::textBoxBackgroundColourId, none);
    setColour (Slider::textBoxHighlightColourId, amber.withAlpha (0.3f));
    setColour (Label::textColourId, grey);

    setColour (ComboBox::backgroundColourId, well);
    setColour (ComboBox::textColourId, text);
    setColour (ComboBox::outlineColourId, edgeHi);
    setColour (ComboBox::arrowColourId, amber);

    setColour (PopupMenu::backgroundColourId, panel);
    setColour (PopupMenu::textColourId, text);
    setColour (PopupMenu::highlightedBackgroundColourId, amber.withAlpha (0.2f));
    setColour (PopupMenu::highlightedTextColourId, amber);

    // The editor a value box opens when typed into.
    setColour (TextEditor::textColourId, amber);
    setColour (TextEditor::backgroundColourId, well);
    setColour (TextEditor::highlightColourId, amber.withAlpha (0.3f));
    setColour (TextEditor::outlineColourId, none);
    setColour (TextEditor::focusedOutlineColourId, none);
    setColour (CaretComponent::caretColourId, amber);
}

RavlundLookAndFeel::~RavlundLookAndFeel() = default;

// Plain sans-serif at 14 px with no extra spacing, for every popup menu including a combo box's
// list.
juce::Font RavlundLookAndFeel::getPopupMenuFont()
{
    return ravlundFont (14.0f, false, 0.0f);
}

// The closed box's text is bold at 13 px with slightly widened spacing, unlike the plain menu it
// opens.
juce::Font RavlundLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return ravlundFont (13.0f, true, 0.06f);
}

void RavlundLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    // Inset by half a pixel so the 1 px outline falls on pixel centres; the max keeps a box
    // narrower than one pixel from getting a negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) std::max (0, width - 1), (float) std::max (0, height - 1));
    g.setColour (well);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (edgeHi);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    // A fixed amber arrow; the scheme's arrow colour is deliberately ignored.
    const auto w = (float) width, midY = (float) height * 0.5f;
    juce::Path arrow;
    // A 10 px wide, 6 px tall downward triangle centred 18 px from the right edge and vertically
    // on the box.
    arrow.addTriangle (w - 23.0f, midY - 3.0f, w - 13.0f, midY - 3.0f, w - 18.0f, midY + 3.0f);
    g.setColour (amber);
    g.fillPath (arrow);
}

juce::Colour RavlundLookAndFeel::accentOf (const juce::Slider& slider)
{
    static const juce::Identifier accentId ("accent");
    const auto* accent = slider.getProperties().getVarPointer (accentId);
    if (accent == nullptr)
        return amber;

    // Only the low 32 bits are kept, so an ARGB value stored as a negative signed 32-bit integer,
    // and then sign-extended, still yields the same colour.
    return juce::Colour ((juce::uint32) (static_cast<juce::int64> (*accent) & 0xffffffff));
}

void RavlundLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto accent = accentOf (slider);
    const float a = slider.isEnabled() ? 1.0f : kDisabledAlpha;

    // Two pixels are kept clear on every side, and s, the square the knob fits in, is the smaller
    // side. With width 104 and height 84: s is 80, the stroke t is 5.2, the arc radius 33.6, the
    // body radius 24 and the pointer 18.7 px long.
    const float w = (float) std::max (0, width - 4), h = (float) std::max (0, height - 4);
    const float cx = (float) x + 2.0f + w * 0.5f;
    const float cy = (float) y + 2.0f + h * 0.5f;
    const float s = (w > 0.0f && h > 0.0f) ? std::min (w, h) : 0.0f;

    const float t = std::max (4.0f, 0.065f * s);
    const float radius = 0.42f * s;
    // sliderPos runs 0..1 between the start and end angles; JUCE measures these clockwise from
    // twelve o'clock, which is why the pointer below uses sin for x and minus cos for y.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const auto arc = [&] (float to)
    {
        juce::Path p;
        // A zero-size knob gets an empty path, so nothing is stroked.
        if (radius > 0.0f)
            p.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, to, true);
        return p;
    };
    const auto stroke = [] (float thickness)
    {
        return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };

    g.setColour (knobTrack());
    g.strokePath (arc (rotaryEndAngle), stroke (t));

    // A sliver of arc at the very bottom of the range would read as a stray dot.
    if (sliderPos > 0.002f)
    {
        const auto value = arc (angle);
        g.setColour (accent.withAlpha (0.25f * a));
        // A faint stroke at 2.2 times the width is drawn under the full-strength one, giving the
        // value arc a glow.
        g.strokePath (value, stroke (2.2f * t));
        g.setColour (accent.withAlpha (a));
        g.strokePath (value, stroke (t));
    }

    const float rb = 0.3f * s;
    g.setColour (knobBody());
    g.fillEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);
    g.setColour (edgeHi);
    g.drawEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb, 1.5f);

    const float pointer = 0.78f * rb;
    g.setColour (white.withAlpha (a));
    g.drawLine (cx, cy, cx + std::sin (angle) * pointer, cy - std::cos (angle) * pointer, std::max (2.5f, 0.04f * s));
}

juce::Label* RavlundLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label; only its font, alignment and text colour are replaced.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (ravlundValueFont (13.0f));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, amber);
    return label;
}
