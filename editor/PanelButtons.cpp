/*
 * Paints the two kinds of button the panel uses, each only from the button's size and its hover
 * and pressed flags. A PanelButton is either a filled amber pill with panel-coloured text or an
 * amber outline whose fill fades in on hover and press. A DiceButton is an outlined square with
 * five spots.
 */
#include "PanelButtons.h"

#include "sprak/Oversattning.h"
#include "style/RavlundColours.h"
#include "style/RavlundFonts.h"

void PanelButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The half-pixel inset puts a 1 px outline on pixel centres; the max with zero keeps a button
    // smaller than 1 px from getting a negative size.
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, std::max (0.0f, static_cast<float> (getWidth()) - 1.0f),
                                           std::max (0.0f, static_cast<float> (getHeight()) - 1.0f));
    const auto amber = RavlundColours::amber;

    if (variant == 0)
    {
        // Pressed is checked before hovered, so a held button shows darker even while the pointer
        // is over it.
        g.setColour (down ? amber.darker (0.2f) : highlighted ? amber.brighter (0.15f) : amber);
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (RavlundColours::panel);
        g.setFont (ravlundFont (17.0f, true, 0.2f));
    }
    else
    {
        // At rest the fill's alpha is 0, so only the outline shows.
        g.setColour (amber.withAlpha (down ? 0.25f : highlighted ? 0.12f : 0.0f));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (amber);
        g.drawRoundedRectangle (r, 8.0f, 1.2f);
        g.setFont (ravlundFont (15.0f, true, 0.2f));
    }

    // The caption is translated at every paint, so a change of language shows at the next repaint.
    g.drawText (sprak::tr (getButtonText()), r, juce::Justification::centred, true);
}

void DiceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The 1.5 px inset on each side keeps the 1.2 px stroke inside the bounds.
    const float w = std::max (0.0f, static_cast<float> (getWidth()) - 3.0f);
    const float h = std::max (0.0f, static_cast<float> (getHeight()) - 3.0f);
    const juce::Rectangle<float> body (1.5f, 1.5f, w, h);
    const auto amber = RavlundColours::amber;

    juce::Colour fill = juce::Colours::transparentBlack, line = RavlundColours::grey;
    if (down)
    {
        fill = amber.withAlpha (0.3f);
        // A press dragged off the button keeps the grey outline.
        line = highlighted ? amber : RavlundColours::grey;
    }
    else if (highlighted)
    {
        fill = amber.withAlpha (0.14f);
        line = amber;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (line);
    g.drawRoundedRectangle (body, 4.0f, 1.2f);

    // The spot size follows the width alone: a 22 px button gives w = 19 and spots of about 2.5
    // px.
    const float d = 0.13f * w;
    for (auto [fx, fy] : { std::pair { 0.3f, 0.3f }, { 0.5f, 0.5f }, { 0.7f, 0.7f }, { 0.7f, 0.3f }, { 0.3f, 0.7f } })
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre ({ 1.5f + w * fx, 1.5f + h * fy }));
}
