#pragma once

// The plug-in and program the host tests run: the build's own, or the copies
// named in the environment (the package check points these at the ones
// unpacked from the .deb).

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testsupport
{
inline juce::File fromEnvironmentOr (const char* variable, const char* built)
{
    const char* other = std::getenv (variable);
    return juce::File (other != nullptr && *other != '\0' ? juce::String::fromUTF8 (other) : juce::String::fromUTF8 (built));
}

#ifdef RAVLUND_VST3_BUNDLE
inline juce::File vst3Bundle() { return fromEnvironmentOr ("RAVLUND_VST3_BUNDLE", RAVLUND_VST3_BUNDLE); }
#endif

#ifdef RAVLUND_STANDALONE
inline juce::File standaloneProgram() { return fromEnvironmentOr ("RAVLUND_STANDALONE", RAVLUND_STANDALONE); }
#endif
} // namespace testsupport
