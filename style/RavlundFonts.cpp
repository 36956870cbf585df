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

juce::Font ravlundFontToFit (const juce::String& text, float maxWidth, float height, bool bold, float kerning)
{
    auto font = ravlundFont (height, bold, kerning);

    // Width grows with the height (the kerning is a fraction of it), so one
    // proportional step nearly fits; hinting can leave a fraction of a pixel,
    // which the following half-pixel steps take off.
    for (int step = 0; step < 16 && height > 1.0f; ++step)
    {
        const float width = juce::GlyphArrangement::getStringBounds (font, text).getRight();
        if (width <= maxWidth)
            break;

        height = step == 0 ? height * maxWidth / width : height - 0.5f;
        font = ravlundFont (height, bold, kerning);
    }
    return font;
}
