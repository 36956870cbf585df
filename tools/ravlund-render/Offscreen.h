#pragma once

#include "Failure.h"

#include <memory>
#include <optional>

namespace render
{

// Starts a private X server (Xvfb) for drawing the editor and points DISPLAY
// at it: nothing appears on the user's screen, it works without any display,
// and every capture has the same screen, depth and 96 dpi. The server ends
// with its last client and with this process.
std::optional<Failure> startVirtualDisplay();

// A temporary home folder whose shared settings file holds only the chosen
// language ("sprak"), with HOME pointing at it while this object lives. The
// plug-in's editor reads the language from that file when it opens; the
// user's own settings file is never touched.
class LanguageHome
{
public:
    static Outcome<std::unique_ptr<LanguageHome>> create (const juce::String& language);
    ~LanguageHome();

private:
    LanguageHome() = default;
    juce::File folder;
    juce::String previousHome;
    bool hadHome = false;
};

} // namespace render
