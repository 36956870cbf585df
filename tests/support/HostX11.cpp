/*
 * Drives the X display the tests run on as a user would. XTest fakes pointer moves, clicks and
 * keys, and after each one the JUCE message loop is turned for a set time so the plug-in handles
 * the event before the next step. Desktop holds one connection from construction to destruction.
 * Screen size, screenshots, window lists and focus are read straight from the server, and
 * newWindow compares two window lists to find a menu that has just appeared.
 */
#include "HostX11.h"

#include "MessagePump.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <iterator>

namespace testsupport
{

namespace
{
    // Returning here, instead of using Xlib's default handler, which prints and exits, lets a
    // refused request pass.
    int ignoreRequestError (Display*, XErrorEvent*) { return 0; }

    void pump (int milliseconds) { pumpMessages (milliseconds); }
}

void prepareHostX11()
{
    // Xlib needs XInitThreads before any other Xlib call for its thread support to hold, so this
    // runs first.
    XInitThreads();
    XSetErrorHandler (ignoreRequestError);
}

// The pointer stays null when no X server answers; ok() reports that, and the other methods assume
// the connection is open.
Desktop::Desktop() : display (XOpenDisplay (nullptr)) {}

Desktop::~Desktop()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void Desktop::moveTo (juce::Point<int> p)
{
    // Screen -1 means the screen the pointer is on; the flush sends the event now rather than when
    // the buffer fills.
    XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
    XFlush (display);
    pump (150);
}

void Desktop::click (juce::Point<int> p, unsigned button)
{
    // Moving first makes the button land at p; the 300 ms after the release gives a menu or dialog
    // time to open.
    moveTo (p);
    XTestFakeButtonEvent (display, button, True, CurrentTime);
    XFlush (display);
    pump (100);
    XTestFakeButtonEvent (display, button, False, CurrentTime);
    XFlush (display);
    pump (300);
}

void Desktop::key (const char* keysym, std::initializer_list<const char*> modifiers)
{
    const auto press = [this] (const char* name, bool down)
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, XStringToKeysym (name)), down ? True : False, CurrentTime);
        XFlush (display);
        pump (50);
    };
    // For key ("z", {"Control_L", "Shift_L"}) the order is Control_L, Shift_L, z down, z up,
    // Shift_L up, Control_L up.
    for (const char* m : modifiers)
        press (m, true);
    press (keysym, true);
    press (keysym, false);
    for (auto m = std::rbegin (modifiers); m != std::rend (modifiers); ++m)
        press (*m, false);
    pump (300);
}

juce::Rectangle<int> Desktop::screen()
{
    const int s = DefaultScreen (display);
    return { DisplayWidth (display, s), DisplayHeight (display, s) };
}

juce::Image Desktop::screenshot()
{
    const auto area = screen();
    XImage* shot = XGetImage (display, DefaultRootWindow (display), 0, 0, static_cast<unsigned> (area.getWidth()),
                              static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // Each pixel value has its top byte forced to 0xff, so 0x00336699 becomes the opaque
        // colour 0xff336699.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.setPixelColour (x, y, juce::Colour (static_cast<juce::uint32> (XGetPixel (shot, x, y)) | 0xff000000u));
    }
    XDestroyImage (shot);
    return image;
}

bool Desktop::focusHostWindow (unsigned long window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;
    Window keys = 0;
    // Takes the first input-only, viewable child and stops there; only direct children are
    // searched.
    for (unsigned i = 0; i < count && keys == 0; ++i)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, children[i], &a) != 0 && a.c_class == InputOnly && a.map_state == IsViewable)
            keys = children[i];
    }
    if (children != nullptr)
        XFree (children);
    if (keys == 0)
        return false;
    XSetInputFocus (display, keys, RevertToParent, CurrentTime);
    // XSync waits until the server has moved the focus, so the pump that follows sees the focus
    // change.
    XSync (display, False);
    pump (100);
    return true;
}

std::map<unsigned long, juce::Rectangle<int>> Desktop::topLevelWindows()
{
    std::map<unsigned long, juce::Rectangle<int>> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable)
            found[children[i]] = { a.x, a.y, a.width, a.height };
    }
    XFree (children);
    return found;
}

std::optional<juce::Rectangle<int>> Desktop::newWindow (const std::map<unsigned long, juce::Rectangle<int>>& before)
{
    // Candidates are checked in ascending window id, so when two windows are new the lower id is
    // returned.
    for (int wait = 0; wait < 30; ++wait) // a busy machine may take a while
    {
        for (const auto& [window, area] : topLevelWindows())
            if (before.count (window) == 0)
                return area;
        pump (100);
    }
    return std::nullopt;
}

} // namespace testsupport
