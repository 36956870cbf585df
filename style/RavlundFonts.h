#pragma once

#include <juce_graphics/juce_graphics.h>

// The platform's default sans-serif: captions, titles, button texts. Each
// caller picks height, weight and extra letter spacing.
juce::Font ravlundFont (float height, bool bold, float kerning);

// The platform's default monospaced face in bold: every number the editor
// shows, so columns of figures line up.
juce::Font ravlundValueFont (float height);
