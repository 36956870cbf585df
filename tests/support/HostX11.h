#pragma once

#include "editor/Skala.h"

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <map>

struct _XDisplay;

namespace testsupport
{

// What a host owes Xlib before it opens plug-in windows, since JUCE leaves
// it to the host when it is not an application of its own: thread support
// and an error handler, so a request a bare X server refuses (an atom that
// only a window manager would have made) does not end the process.
void prepareHostX11();

// The largest of the editor's sizes (in percent) whose window, opened at
// (40, 40) as the tests open it, fits a screen of this size: what a user
// with that screen would choose.
inline int largestZoomThatFits (juce::Rectangle<int> screen)
{
    int zoom = skala::kSteg[0];
    for (int step : skala::kSteg)
        if (40 + 1000 * step / 100 <= screen.getWidth() && 40 + 640 * step / 100 <= screen.getHeight())
            zoom = step;
    return zoom;
}

// The mouse of the virtual display, driven through XTest like a real one;
// the message loop runs between the steps, so the plug-in sees each event.
class Desktop
{
public:
    Desktop();
    ~Desktop();

    bool ok() const { return display != nullptr; }

    void moveTo (juce::Point<int> p);
    void click (juce::Point<int> p, unsigned button);

    // A key as the keyboard sends it ("z", "y"), held modifiers ("Control_L",
    // "Shift_L") pressed first and let go last. Goes to the window with the focus.
    void key (const char* keysym, std::initializer_list<const char*> modifiers);

    // The whole screen: its size, and what it shows now.
    juce::Rectangle<int> screen();
    juce::Image screenshot();

    // Gives the keyboard to a host's window as a window manager and the
    // host's toolkit do: to the small input-only window the toolkit keeps
    // for its keys inside it (GTK's focus window, JUCE's key proxy), so the
    // keys go to the host wherever the pointer is. False when it has none.
    bool focusHostWindow (unsigned long window);

    // The mapped windows directly under the root, with their screen areas.
    std::map<unsigned long, juce::Rectangle<int>> topLevelWindows();

    // The area of the first window mapped that was not in `before`, waiting
    // up to about three seconds for it: a menu that has just opened.
    std::optional<juce::Rectangle<int>> newWindow (const std::map<unsigned long, juce::Rectangle<int>>& before);

private:
    _XDisplay* display;
};

} // namespace testsupport
