// The standalone application is JUCE's own StandaloneFilterApp, which the
// Standalone wrapper creates through juce_CreateApplication(). Starting it
// from this main() lets --help and --version answer at once: nothing here
// needs a display, a sound card or the plug-in itself.

#include <juce_events/juce_events.h>

#include <cstdio>
#include <string_view>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
// After "Usage: NAME", NAME being what the program was started as: RAVLUND
// in the build folder, ravlund once installed.
constexpr const char* kUsage =
    " [--help | --version]\n"
    "\n"
    "RAVLUND, the stereo tunnel reverb by Vandrofon AUDIO, as an application.\n"
    "It opens the plug-in in a window, with the audio and MIDI devices chosen\n"
    "under Options. Without a display it runs without a window, from the\n"
    "default audio input to the default output, until it is stopped.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n";
}

int main (int argc, char* argv[])
{
    const std::string_view path (argc > 0 && argv[0] != nullptr ? argv[0] : "RAVLUND");
    const auto name = path.substr (path.find_last_of ('/') + 1);
    const auto size = static_cast<int> (name.size());

    for (int i = 1; i < argc; ++i)
    {
        const std::string_view arg (argv[i]);

        if (arg == "--help" || arg == "-h")
        {
            std::printf ("Usage: %.*s%s", size, name.data(), kUsage);
            return 0;
        }

        if (arg == "--version")
        {
            std::printf ("RAVLUND %s\n", JucePlugin_VersionString);
            return 0;
        }

        // Anything else would be ignored by the application, which would
        // then run on as if nothing had been asked: a typo says so instead,
        // with the exit status of a bad command line.
        std::fprintf (stderr, "%.*s: %s %s (%.*s --help lists the options)\n", size, name.data(),
                      arg.starts_with ("-") ? "unknown option" : "takes no arguments, not", argv[i], size, name.data());
        return 2;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
