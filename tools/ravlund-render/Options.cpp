#include "Options.h"
#include "PluginSearch.h"

#include <charconv>
#include <cmath>

namespace render
{

namespace
{
    struct Arguments
    {
        const juce::StringArray& args;
        int next = 0;

        bool done() const { return next >= args.size(); }
    };

    // "--name value" or "--name=value"; short options take the next word.
    std::optional<juce::String> valueFor (Arguments& a, const juce::String& arg)
    {
        if (arg.startsWith ("--") && arg.containsChar ('='))
            return arg.fromFirstOccurrenceOf ("=", false, false);

        if (a.done())
            return std::nullopt;

        return a.args[a.next++];
    }

    Outcome<double> numberIn (const juce::String& option, const juce::String& text, double low, double high, const juce::String& unit)
    {
        const auto value = parseNumber (text);

        if (! value || *value < low || *value > high)
            return usageFailure (option + " takes a number from " + juce::String (low) + " to " + juce::String (high)
                                 + (unit.isEmpty() ? juce::String() : " " + unit) + ", not \"" + text + "\"");

        return *value;
    }
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    double value = 0.0;
    const auto* end = utf8.data() + utf8.size();
    const auto [stop, error] = std::from_chars (utf8.data(), end, value);

    if (utf8.empty() || error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

Outcome<Options> parseOptions (const juce::StringArray& args, const juce::File& workingFolder, const juce::File& home)
{
    Options o;
    o.plugin = findPlugin (home);

    Arguments a { args };
    juce::File output;
    bool anyInput = false;

    const auto path = [&] (const juce::String& text) { return workingFolder.getChildFile (text); };

    while (! a.done())
    {
        const auto arg = a.args[a.next++];
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        const auto is = [&] (const char* shortName, const char* longName)
        { return (shortName != nullptr && arg == shortName) || name == longName; };

        if (arg == "-h" || arg == "--help")
        {
            o.help = true;
            return o;
        }

        if (! arg.startsWith ("-") || arg == "-")
        {
            if (anyInput)
                return usageFailure ("more than one input file: \"" + o.input.getFullPathName() + "\" and \"" + arg + "\"");
            o.input = path (arg);
            anyInput = true;
            continue;
        }

        const bool known = is ("-o", "--output") || is (nullptr, "--dry") || is (nullptr, "--editor-png") || is (nullptr, "--plugin")
                           || is ("-p", "--program") || is ("-s", "--set") || is ("-r", "--rate") || is ("-b", "--block")
                           || is ("-t", "--tempo") || is (nullptr, "--tail") || is (nullptr, "--demo-seconds")
                           || is (nullptr, "--language") || is (nullptr, "--impulse") || is (nullptr, "--plot")
                           || is (nullptr, "--guide");
        if (! known)
            return usageFailure ("unknown option " + arg + " (ravlund-render --help lists them)");

        const auto value = valueFor (a, arg);
        if (! value || value->isEmpty())
            return usageFailure (name + " needs a value (ravlund-render --help)");

        const auto& v = *value;

        if (is ("-o", "--output"))
            output = path (v);
        else if (is (nullptr, "--dry"))
            o.dry = path (v);
        else if (is (nullptr, "--editor-png"))
            o.editorPng = path (v);
        else if (is (nullptr, "--impulse"))
            o.impulse = path (v);
        else if (is (nullptr, "--plot"))
            o.plot = path (v);
        else if (is (nullptr, "--guide"))
            o.guide = path (v);
        else if (is (nullptr, "--plugin"))
            o.plugin = path (v);
        else if (is ("-p", "--program"))
            o.program = v;
        else if (is ("-s", "--set"))
        {
            if (! v.containsChar ('=') || v.startsWithChar ('='))
                return usageFailure ("--set takes ID=VALUE, e.g. lengd=45 or synk=1/8, not \"" + v + "\"");
            o.settings.push_back ({ v.upToFirstOccurrenceOf ("=", false, false).trim(), v.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (is ("-r", "--rate"))
        {
            const auto rate = numberIn (name, v, 8000.0, 384000.0, "Hz");
            if (auto* f = failureOf (rate))
                return *f;
            o.sampleRate = std::get<double> (rate);
        }
        else if (is ("-b", "--block"))
        {
            const auto block = numberIn (name, v, 1.0, 65536.0, "samples");
            if (auto* f = failureOf (block))
                return *f;
            if (std::floor (std::get<double> (block)) < std::get<double> (block))
                return usageFailure (name + " takes a whole number of samples, not \"" + v + "\"");
            o.blockSize = static_cast<int> (std::get<double> (block));
        }
        else if (is ("-t", "--tempo"))
        {
            const auto tempo = numberIn (name, v, 1.0, 999.0, "beats per minute");
            if (auto* f = failureOf (tempo))
                return *f;
            o.tempo = std::get<double> (tempo);
        }
        else if (is (nullptr, "--tail"))
        {
            const auto tail = numberIn (name, v, 0.0, 600.0, "seconds");
            if (auto* f = failureOf (tail))
                return *f;
            o.tailSeconds = std::get<double> (tail);
        }
        else if (is (nullptr, "--demo-seconds"))
        {
            const auto seconds = numberIn (name, v, 1.0, 3600.0, "seconds");
            if (auto* f = failureOf (seconds))
                return *f;
            o.demoSeconds = std::get<double> (seconds);
        }
        else if (is (nullptr, "--language"))
        {
            if (v != "sv" && v != "en")
                return usageFailure ("--language takes sv or en, not \"" + v + "\"");
            o.language = v;
        }
    }

    const bool impulse = o.impulse != juce::File(), guide = o.guide != juce::File();

    if (o.plot != juce::File() && ! impulse)
        return usageFailure ("--plot draws the decay of an impulse response, so it goes with --impulse");

    if (impulse || guide)
    {
        const auto what = juce::String (impulse ? "--impulse" : "--guide");
        if (impulse && guide)
            return usageFailure ("--impulse and --guide are separate runs; give one of them");
        if (anyInput || output != juce::File() || o.dry != juce::File() || o.editorPng != juce::File())
            return usageFailure (what + " renders its own impulse; leave out the input, --output, --dry and --editor-png");
        if (impulse && ! o.impulse.hasFileExtension ("wav"))
            return usageFailure ("the impulse response is written as WAV; give it a .wav name, not " + shown (o.impulse));
        if (o.plot != juce::File() && ! o.plot.hasFileExtension ("png"))
            return usageFailure ("the plot is written as PNG; give it a .png name, not " + shown (o.plot));
        if (guide && ! o.guide.hasFileExtension ("md"))
            return usageFailure ("the guide is written as Markdown; give it a .md name, not " + shown (o.guide));
        if (guide && (o.program.isNotEmpty() || ! o.settings.empty()))
            return usageFailure ("--guide measures every factory program as it is; leave out --program and --set");
        if (o.language.isNotEmpty())
            return usageFailure ("--language sets the editor's language, so it goes with --editor-png");
    }

    if (o.editorPng != juce::File())
    {
        if (anyInput || output != juce::File() || o.dry != juce::File())
            return usageFailure ("--editor-png captures the editor only; leave out the input, --output and --dry");
    }
    else if (o.language.isNotEmpty())
        return usageFailure ("--language sets the editor's language, so it goes with --editor-png");

    if (output != juce::File())
        o.output = output;
    else if (anyInput)
        o.output = o.input.getSiblingFile (o.input.getFileNameWithoutExtension() + "-ravlund.wav");
    else
        o.output = workingFolder.getChildFile ("ravlund-demo.wav");

    return o;
}

juce::String usage()
{
    return "Usage: ravlund-render [OPTIONS] [INPUT]\n"
           "       ravlund-render --editor-png FILE [--program P] [--set ID=VALUE] [--language sv|en]\n"
           "       ravlund-render --impulse FILE [--plot FILE] [--program P] [--set ID=VALUE]\n"
           "       ravlund-render --guide FILE\n"
           "\n"
           "Renders INPUT (WAV, AIFF or FLAC) through the installed RAVLUND.vst3, loaded\n"
           "through its VST3 interfaces as a DAW loads it, into a 32-bit float WAV at the\n"
           "input's own sample rate. Without INPUT it renders a built-in demo: drum hits\n"
           "and a plucked tone at the --tempo.\n"
           "\n"
           "  -o, --output FILE      the rendered WAV. Default: INPUT-ravlund.wav beside\n"
           "                         INPUT, or ravlund-demo.wav here for the demo\n"
           "      --dry FILE         also write the unprocessed input (the demo) as a WAV\n"
           "  -p, --program P        factory program: an index 0-39 or its exact name,\n"
           "                         e.g. Gruvort\n"
           "  -s, --set ID=VALUE     a parameter in its own unit after the program, e.g.\n"
           "                         lengd=45, kondens=0.4 (or 40%), synk=1/8, niva=-3;\n"
           "                         repeat for more\n"
           "  -r, --rate HZ          sample rate of the demo (default 48000); a file\n"
           "                         renders at its own rate\n"
           "  -b, --block N          block size in samples (default 512)\n"
           "  -t, --tempo BPM        the host tempo the plug-in sees (default 120)\n"
           "      --tail SECONDS     rendered after the input ends (default: the tail\n"
           "                         the plug-in reports)\n"
           "      --demo-seconds S   length of the demo (default 8)\n"
           "      --impulse FILE     instead of audio: the impulse response of the\n"
           "                         program and settings (a unit impulse and the tail)\n"
           "                         as a WAV, and the wet signal's decay measured: T30\n"
           "                         broadband and in octave bands, EDT, first arrival\n"
           "      --plot FILE        with --impulse: the decay curves per octave band\n"
           "                         as a PNG\n"
           "      --guide FILE       the program guide: every factory program measured,\n"
           "                         as Markdown, with a decay plot per group beside it\n"
           "      --plugin PATH      the VST3 bundle. Default: ~/.vst3/RAVLUND.vst3, else\n"
           "                         ../lib/vst3 beside this program, else /usr/lib/vst3\n"
           "      --editor-png FILE  instead of audio: the plug-in's editor as a PNG,\n"
           "                         drawn on a private virtual display (Xvfb)\n"
           "      --language sv|en   the editor's language for --editor-png; the\n"
           "                         shared setting is left alone. Default: the current\n"
           "                         setting in ~/.config/Vandrofon/TRASSELBO.settings\n"
           "  -h, --help             this text\n"
           "\n"
           "Outputs are written beside their final name and renamed when complete; the\n"
           "input is never overwritten. Exit status: 0 done, 1 failed, 2 bad command\n"
           "line, 3 the plug-in has no editor (--editor-png), 130 interrupted.\n";
}

} // namespace render
