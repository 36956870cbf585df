/*
 * Paints the language switch as a rounded outline with the two codes side by side, each in half
 * the button. The code for the current language is drawn in the active colour.
 */
#include "Knapp.h"

#include "Sprak.h"
#include "style/RavlundFonts.h"

#include <algorithm>

namespace sprak
{

void Knapp::paintButton (juce::Graphics& g, bool highlighted, bool /*down: a press looks the same*/)
{
    // The half-pixel origin and one-pixel-smaller size keep the one-pixel outline inside the
    // bounds. max stops a zero-size button from giving negative sizes.
    const float w = (float) std::max (0, getWidth() - 1), h = (float) std::max (0, getHeight() - 1);
    const juce::Rectangle<float> r (0.5f, 0.5f, w, h);

    g.setColour (highlighted ? aktiv.withAlpha (0.7f) : ram);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    const bool en = engelska();
    g.setFont (ravlundFont (std::min (0.72f * h, 11.0f), true, 0.0f));

    g.setColour (en ? passiv : aktiv);
    g.drawText ("SV", r.withWidth (w * 0.5f), juce::Justification::centred, false);
    g.setColour (en ? aktiv : passiv);
    g.drawText ("EN", r.withTrimmedLeft (w * 0.5f), juce::Justification::centred, false);
}

} // namespace sprak
