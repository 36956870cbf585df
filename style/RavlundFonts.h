#pragma once

#include <juce_graphics/juce_graphics.h>

// The platform's default sans-serif: captions, titles, button texts. Each
// caller picks height, weight and extra letter spacing.
juce::Font ravlundFont (float height, bool bold, float kerning);

// The platform's default monospaced face in bold: every number the editor
// shows, so columns of figures line up.
juce::Font ravlundValueFont (float height);

// ravlundFont at `height`, or smaller where needed so that `text` is at most
// `maxWidth` wide: a name that must end before its neighbour whatever the
// platform's sans-serif turns out to be.
juce::Font ravlundFontToFit (const juce::String& text, float maxWidth, float height, bool bold, float kerning);
