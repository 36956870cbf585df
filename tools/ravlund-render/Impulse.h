#pragma once

#include "Options.h"

namespace render
{

// --impulse: the impulse response of the chosen program and settings as a
// WAV, the wet signal's decay measured (and plotted with --plot). Returns
// the lines to print.
Outcome<juce::StringArray> renderImpulse (const Options& options);

// --guide: every factory program measured, as a Markdown page with one decay
// plot per group beside it (NAME-1.png .. NAME-4.png).
Outcome<juce::StringArray> writeGuide (const Options& options);

} // namespace render
