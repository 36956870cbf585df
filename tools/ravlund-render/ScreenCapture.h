#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace render
{

// What is on the X screen of $DISPLAY inside a rectangle, as 0xAARRGGBB
// pixels, row by row. Kept apart from JUCE: Xlib's macros clash with its names.
struct ScreenPixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;

    bool operator== (const ScreenPixels&) const = default;
};

std::optional<ScreenPixels> captureScreen (int x, int y, int width, int height);

// What a host owes Xlib before any window opens, since JUCE leaves it to the
// host when it is not an application of its own: thread support, and error
// handlers. A refused request (an atom a bare X server lacks, say) is then
// ignored instead of ending the process; a lost connection still ends it,
// with one message.
void prepareX11();

} // namespace render
