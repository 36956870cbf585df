/*
 * Copies a rectangle of the X root window into opaque 0xAARRGGBB pixels. Each captureScreen call
 * opens its own display connection, reads the image and closes the connection again, so calls
 * share no state. prepareX11 sets Xlib's process-wide thread support and error handlers, and
 * should run before any window opens.
 */
#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdio>

namespace render
{

namespace
{
    // One colour channel of a pixel, scaled to eight bits.
    std::uint32_t channel (unsigned long pixel, unsigned long mask)
    {
        // A zero mask gives 0. This avoids a zero divisor below, since max would be 0.
        if (mask == 0)
            return 0;
        // Scales the masked bits to 0..255. For a 5-bit red mask 0xf800, shift is 11 and max is
        // 31, so a raw value of 16 gives 16*255/31 = 131, and 31 gives 255.
        const auto shift = std::countr_zero (mask);
        const auto max = mask >> shift;
        return static_cast<std::uint32_t> (((pixel & mask) >> shift) * 255 / max);
    }

    int ignoreRequestError (Display*, XErrorEvent*) { return 0; }

    int reportLostConnection (Display*)
    {
        std::fputs ("ravlund-render: lost the connection to the X display\n", stderr);
        return 0; // Xlib ends the process
    }
} // namespace

void prepareX11()
{
    XInitThreads();
    XSetErrorHandler (ignoreRequestError);
    XSetIOErrorHandler (reportLostConnection);
}

std::optional<ScreenPixels> captureScreen (int x, int y, int width, int height)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;

    // The root window: whatever the editor's own windows show, whatever their depth.
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, static_cast<unsigned int> (width),
                               static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    std::optional<ScreenPixels> result;

    if (image != nullptr)
    {
        ScreenPixels pixels { width, height, {} };
        pixels.argb.reserve (static_cast<std::size_t> (width) * static_cast<std::size_t> (height));

        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
            {
                const auto p = XGetPixel (image, column, row);
                // Alpha is always 0xff, because the root window's pixels carry no transparency.
                pixels.argb.push_back (0xff000000u | channel (p, image->red_mask) << 16 | channel (p, image->green_mask) << 8
                                       | channel (p, image->blue_mask));
            }

        result = std::move (pixels);
        XDestroyImage (image);
    }

    // The connection is closed on both paths, including when XGetImage returns null and the result
    // stays empty.
    XCloseDisplay (display);
    return result;
}

} // namespace render
