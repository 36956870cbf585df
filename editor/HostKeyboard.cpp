// JUCE's own X connection and symbols: the focus goes back on the connection
// that took it, so the two requests reach the server in order.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "HostKeyboard.h"

namespace
{
::Window windowOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? reinterpret_cast<::Window> (peer->getNativeHandle()) : 0;
}

// Whether window w is `ancestor` or inside it.
bool isWithin (::Display* display, ::Window w, ::Window ancestor)
{
    auto* x = juce::X11Symbols::getInstance();
    while (w != None && w != PointerRoot)
    {
        if (w == ancestor)
            return true;

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (x->xQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            x->xFree (children);
        if (w == root)
            return false;
        w = parent;
    }
    return false;
}

::Window currentFocus (::Display* display)
{
    ::Window focus = None;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
    return focus;
}
} // namespace

HostKeyboard::HostKeyboard (juce::Component& e) : editor (e)
{
    editor.addMouseListener (this, true);
}

HostKeyboard::~HostKeyboard()
{
    editor.removeMouseListener (this);
}

void HostKeyboard::mouseEnter (const juce::MouseEvent&) { noteFocus(); }

void HostKeyboard::mouseMove (const juce::MouseEvent&) { noteFocus(); }

void HostKeyboard::noteFocus()
{
    const auto own = windowOf (editor);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (own == 0 || display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto focus = currentFocus (display);
    if (focus == None)
        hostFocus = 0; // nobody has the keyboard: nothing to give back
    else if (! isWithin (display, focus, own))
        hostFocus = focus;
}

void HostKeyboard::mouseDown (const juce::MouseEvent& e)
{
    if (hostFocus == 0)
        return;

    // A click into a value box being typed in keeps the keys for it.
    for (auto* c = e.originalComponent; c != nullptr && c != &editor; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return;

    const auto own = windowOf (editor);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (own == 0 || display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    if (! isWithin (display, currentFocus (display), own))
        return; // the click took nothing

    x->xSetInputFocus (display, hostFocus, RevertToParent, CurrentTime);
    x->xFlush (display);
}
