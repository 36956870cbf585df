#pragma once

#include "editor/RavlundEditor.h"
#include "style/PixelHelpers.h"
#include "style/RavlundColours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace testsupport
{

// What the header shows, found in the pixels of the whole editor: the title
// (the only near-white ink up there), the strapline (the rest of the ink
// left of the preset box), and the SV | EN button's rectangle.
struct Header
{
    juce::Rectangle<int> title, strapline, button;
};

inline Header paintedHeader (RavlundEditor& editor)
{
    auto& button = editor.getLanguageButton();
    const auto buttonArea = editor.getLocalArea (&button, button.getLocalBounds().toFloat());
    const float scale = static_cast<float> (editor.getWidth()) / 1000.0f;

    // Without the button, so that whatever it would cover shows.
    button.setVisible (false);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    button.setVisible (true);

    const auto band = (juce::Rectangle<float> (20.0f, 12.0f, 716.0f, 68.0f) * scale).toNearestInt();
    const auto ink = [&] (int x, int y) { return testsupport::difference (image.getPixelAt (x, y), RavlundColours::panel) > 8; };
    const auto bright = [&] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) >= 0xb0;
    };

    juce::Rectangle<int> title, strapline;
    const auto add = [] (juce::Rectangle<int>& box, int x, int y)
    { box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 }); };

    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (bright (x, y))
                add (title, x, y);

    // The anti-aliased rim of the title is not near-white.
    title = title.expanded (static_cast<int> (std::ceil (scale)));

    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (ink (x, y) && ! title.contains (x, y))
                add (strapline, x, y);

    return { title, strapline, buttonArea.getSmallestIntegerContainer() };
}

inline void expectClearHeader (RavlundEditor& editor, const juce::String& context)
{
    const auto h = paintedHeader (editor);
    SCOPED_TRACE (context + ": title " + h.title.toString() + ", strapline " + h.strapline.toString() + ", button "
                  + h.button.toString());
    EXPECT_FALSE (h.title.isEmpty());
    EXPECT_FALSE (h.strapline.isEmpty());
    EXPECT_FALSE (h.title.intersects (h.button)) << "the title runs under the language button";
    EXPECT_FALSE (h.strapline.intersects (h.button)) << "the strapline runs under the language button";
    EXPECT_FALSE (h.title.intersects (h.strapline));
    EXPECT_LT (h.title.getX(), h.button.getX());
    EXPECT_LT (h.button.getRight(), h.strapline.getX());
}

} // namespace testsupport
