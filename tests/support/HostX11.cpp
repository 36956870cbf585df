#include "HostX11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport
{

namespace
{
    int ignoreRequestError (Display*, XErrorEvent*) { return 0; }
}

void prepareHostX11()
{
    XInitThreads();
    XSetErrorHandler (ignoreRequestError);
}

} // namespace testsupport

namespace testsupport
{

namespace
{
    struct Connection
    {
        Display* display = XOpenDisplay (nullptr);
        ~Connection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }
    };

    Window findBySize (Display* display, Window window, int width, int height)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;

        Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.width == width
                && attributes.height == height && attributes.map_state == IsViewable)
                found = children[i];
            else
                found = findBySize (display, children[i], width, height);
        }

        if (children != nullptr)
            XFree (children);
        return found;
    }
} // namespace

unsigned long findChildWindow (unsigned long hostWindow, int width, int height)
{
    Connection c;
    return c.display != nullptr ? findBySize (c.display, static_cast<Window> (hostWindow), width, height) : 0;
}

std::vector<unsigned int> grabPixels (unsigned long window, int x, int y, int width, int height)
{
    Connection c;
    std::vector<unsigned int> pixels;
    if (c.display == nullptr)
        return pixels;

    XImage* image = XGetImage (c.display, static_cast<Window> (window), x, y, static_cast<unsigned int> (width),
                               static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            pixels.push_back (static_cast<unsigned int> (XGetPixel (image, col, row) & 0xffffff));
    XDestroyImage (image);
    return pixels;
}

void click (unsigned long window, int x, int y)
{
    Connection c;
    if (c.display == nullptr)
        return;

    for (const bool press : { true, false })
    {
        XEvent event {};
        XButtonEvent& button = event.xbutton;
        button.type = press ? ButtonPress : ButtonRelease;
        button.display = c.display;
        button.window = static_cast<Window> (window);
        button.root = DefaultRootWindow (c.display);
        button.time = CurrentTime;
        button.x = x;
        button.y = y;
        button.same_screen = True;
        button.button = Button1;
        button.state = press ? 0 : Button1Mask;
        XSendEvent (c.display, button.window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
        XFlush (c.display);
    }
}

} // namespace testsupport
