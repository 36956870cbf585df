#pragma once

#include "Options.h"

namespace render
{

// Opens the plug-in's editor through the host, at the chosen program and
// settings, on the current X display (see startVirtualDisplay), waits until
// it has drawn itself and writes what it shows as a PNG. Returns the line
// to print. Fails with kExitNoEditor while the plug-in reports no editor.
Outcome<juce::StringArray> captureEditor (const Options& options);

} // namespace render
