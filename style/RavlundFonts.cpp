#include "RavlundFonts.h"

juce::Font ravlundFont (float height, bool bold, float kerning)
{
    const juce::Font font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
    return juce::exactlyEqual (kerning, 0.0f) ? font : font.withExtraKerningFactor (kerning);
}

juce::Font ravlundValueFont (float height)
{
    return juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), "Bold", height));
}
