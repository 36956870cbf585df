#pragma once

#include <cstdlib>
#include <cstring>

namespace testsupport
{

// The name a test run without a screen gives DISPLAY: one that cannot
// connect, so neither the tests nor a plug-in they load reach whatever X
// server is on :0, where JUCE looks when DISPLAY is empty.
inline constexpr const char* kNoDisplay = ":none";

// Whether this run has a screen of its own (ctest gives those tests an Xvfb).
inline bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0' && std::strcmp (display, kNoDisplay) != 0;
}

} // namespace testsupport
