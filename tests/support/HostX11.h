#pragma once

#include <vector>

namespace testsupport
{

// What a host owes Xlib before it opens plug-in windows, since JUCE leaves
// it to the host when it is not an application of its own: thread support
// and an error handler, so a request a bare X server refuses (an atom that
// only a window manager would have made) does not end the process.
void prepareHostX11();

} // namespace testsupport

namespace testsupport
{

// A plug-in's own window below a host's window, found by its size (0 when
// there is none), and what a user does with it. Each call opens its own
// connection to the display.
unsigned long findChildWindow (unsigned long hostWindow, int width, int height);

// The window's pixels in a rectangle, as 0xRRGGBB; empty when unreadable.
std::vector<unsigned int> grabPixels (unsigned long window, int x, int y, int width, int height);

// A left click at a point of the window, as the X server delivers one.
void click (unsigned long window, int x, int y);

} // namespace testsupport
