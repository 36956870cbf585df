#include "HostX11.h"

#include <X11/Xlib.h>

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
