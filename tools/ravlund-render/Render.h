#pragma once

#include "Options.h"

namespace render
{

// Renders the input (or the demo) through the plug-in into the output WAV,
// and the dry signal too when asked. Returns the lines to print: where the
// files are, and a one-line summary (duration, peak, realtime factor).
Outcome<juce::StringArray> renderAudio (const Options& options);

// --list-programs and --list-parameters: what the plug-in reports, one line
// each.
Outcome<juce::StringArray> listPlugin (const Options& options);

} // namespace render
