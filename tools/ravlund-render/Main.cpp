// ravlund-render: renders audio, or the editor, through the installed
// RAVLUND.vst3, loaded through JUCE's VST3 hosting exactly as a DAW loads it.

#include "EditorShot.h"
#include "Impulse.h"
#include "Offscreen.h"
#include "Progress.h"
#include "Render.h"
#include "ScreenCapture.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
int fail (const render::Failure& failure)
{
    std::fprintf (stderr, "ravlund-render: %s\n", failure.message.toRawUTF8());
    return failure.exitCode;
}
} // namespace

int main (int argc, char* argv[])
{
    using namespace render;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const char* home = std::getenv ("HOME");
    const auto parsed = parseOptions (args, juce::File::getCurrentWorkingDirectory(),
                                      home != nullptr ? juce::File (juce::String::fromUTF8 (home)) : juce::File ("/"));
    if (auto* f = failureOf (parsed))
        return fail (*f);

    const auto& options = std::get<Options> (parsed);

    if (options.help)
    {
        std::fputs (usage().toRawUTF8(), stdout);
        return kExitOk;
    }

    if (options.version)
    {
        std::printf ("ravlund-render %s\n", RAVLUND_VERSION);
        return kExitOk;
    }

    stopOnInterrupt();

    // The editor's language and display are set up before JUCE's GUI starts,
    // so both the tool and the plug-in see them from the beginning.
    const bool editorMode = options.editorPng != juce::File();
    std::unique_ptr<LanguageHome> language;

    if (editorMode)
    {
        if (options.language.isNotEmpty())
        {
            auto created = LanguageHome::create (options.language);
            if (auto* f = failureOf (created))
                return fail (*f);
            language = std::move (std::get<0> (created));
        }

        if (auto failure = startVirtualDisplay())
            return fail (*failure);

        prepareX11();
    }

    // Impulse responses and the guide draw nothing on a screen. Without a
    // DISPLAY, JUCE would try ":0" anyway, which on a shared machine may be
    // someone's passing virtual display that vanishes mid-run and takes the
    // tool with it; a name that cannot be opened keeps it headless.
    if ((options.measuresImpulse() || options.guide != juce::File() || options.listPrograms || options.listParameters)
        && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        setenv ("DISPLAY", ":none", 1);

    const auto outcome = [&]
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        if (editorMode)
            return captureEditor (options);
        if (options.measuresImpulse())
            return renderImpulse (options);
        if (options.guide != juce::File())
            return writeGuide (options);
        if (options.listPrograms || options.listParameters)
            return listPlugin (options);
        return renderAudio (options);
    }();

    if (auto* f = failureOf (outcome))
        return fail (*f);

    // The lists are what was asked for; -q silences only the summaries.
    if (! options.quiet || options.listPrograms || options.listParameters)
        for (const auto& line : std::get<juce::StringArray> (outcome))
            std::printf ("%s\n", line.toRawUTF8());

    return kExitOk;
}
