// The window JUCE's VST3 hosting holds a plug-in's editor in (an
// XEmbedComponent on Linux). A plug-in window that resizes queues a move of
// the embedding window; the host may close the editor before that runs.

#include "support/Display.h"
#include "support/MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status ...) would clash with the headers above.
#include <X11/Xlib.h>

TEST (HostWindow, AResizeQueuedBeforeTheEditorClosesFindsItGone)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    // The plug-in's side: a plain X window of its own connection.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto client = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 100, 0, 0, 0);
    XSync (display, False);

    auto embed = std::make_unique<juce::XEmbedComponent> (client, false, false);

    // The plug-in window resized; the host closes its editor before the
    // message loop gets round to the queued move.
    XEvent resized {};
    resized.xconfigure.type = ConfigureNotify;
    resized.xconfigure.event = client;
    resized.xconfigure.window = client;
    resized.xconfigure.width = 300;
    resized.xconfigure.height = 150;
    // juce_handleXEmbedEvent is how JUCE's X11 event loop hands events to embedded windows.
    EXPECT_TRUE (juce::juce_handleXEmbedEvent (nullptr, &resized));
    embed.reset();

    // Under the address sanitizer, a move run on the deleted window fails here.
    testsupport::pumpMessages (100);

    XDestroyWindow (display, client);
    XCloseDisplay (display);
}
