#pragma once

#include <juce_core/juce_core.h>

namespace render
{

// Where RAVLUND.vst3 is looked for when no --plugin is given, in this order:
// the user's ~/.vst3 (what make installs), then ../lib/vst3 beside the program
// itself (the packaged /usr/bin/ravlund-render finds /usr/lib/vst3 that way,
// and an unpacked package its own copy), then the system folder /usr/lib/vst3.
juce::Array<juce::File> pluginSearchPath (const juce::File& home, const juce::File& executable);

// The first bundle of the search path that exists, for this program; when
// none does, the first place looked, so the message names ~/.vst3.
juce::File findPlugin (const juce::File& home);

} // namespace render
