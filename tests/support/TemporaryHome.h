#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport
{

// HOME in a fresh temporary folder for as long as this lives, so that
// whatever the plug-in stores in the user's settings stays out of the real
// home folder and out of the next test.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* old = std::getenv ("HOME"))
            saved = old;
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (saved)
            ::setenv ("HOME", saved->c_str(), 1);
        else
            ::unsetenv ("HOME");
        folder.deleteRecursively();
    }

    juce::File settings() const { return folder.getChildFile (".config/Vandrofon/TRASSELBO.settings"); }

    const juce::File folder { juce::File::createTempFile ("ravlund-home") };

private:
    std::optional<std::string> saved;
};

} // namespace testsupport
