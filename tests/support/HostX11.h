#pragma once

namespace testsupport
{

// What a host owes Xlib before it opens plug-in windows, since JUCE leaves
// it to the host when it is not an application of its own: thread support
// and an error handler, so a request a bare X server refuses (an atom that
// only a window manager would have made) does not end the process.
void prepareHostX11();

} // namespace testsupport
