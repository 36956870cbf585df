/*
 * Turns the tool's argument list into an Options value in one left-to-right pass, then checks
 * which options may go together. parseOptions walks the words with an Arguments cursor. valueFor
 * moves that same cursor forward when an option's value is the next word, and numberIn wraps
 * parseNumber with a range check so each numeric option fails with a single usage message. Help
 * and version end the pass at once and leave later words unread. After the loop, the listing,
 * impulse, guide and editor modes each reject options that belong to audio rendering, and only
 * then is the output name chosen.
 */
#include "Options.h"
#include "PluginSearch.h"

#include <charconv>
#include <cmath>

namespace render
{

namespace
{
    // A cursor over the words, where `next` is the index of the first word not yet consumed.
    // parseOptions and valueFor share it, so a value taken as the following word is skipped by the
    // main loop.
    struct Arguments
    {
        // Held by reference, so the cursor must not outlive the array passed to parseOptions.
        const juce::StringArray& args;
        int next = 0;

        bool done() const { return next >= args.size(); }
    };

    // "--name value" or "--name=value"; short options take the next word.
    std::optional<juce::String> valueFor (Arguments& a, const juce::String& arg)
    {
        // For "--name=value" the value is everything after the first '=': "--set=mix=40%" gives
        // "mix=40%", and "--tail=" gives an empty value, which the caller rejects.
        if (arg.startsWith ("--") && arg.containsChar ('='))
            return arg.fromFirstOccurrenceOf ("=", false, false);

        // The option was the last word on the line, so there is no value; the caller reports that
        // the option needs one.
        if (a.done())
            return std::nullopt;

        // Takes the next word whatever it looks like, so "-o -x" names a file called "-x" and
        // "--tail -5" reaches the range check, which rejects it.
        return a.args[a.next++];
    }

    // The bounds are inclusive, and `option` is the name as typed, short or long, so "-r 44.1k"
    // gets a message starting with "-r". parseNumber fails on "44.1k", and a parsed value outside
    // [low, high] fails the same way.
    Outcome<double> numberIn (const juce::String& option, const juce::String& text, double low, double high, const juce::String& unit)
    {
        const auto value = parseNumber (text);

        if (! value || *value < low || *value > high)
            return usageFailure (option + " takes a number from " + juce::String (low) + " to " + juce::String (high)
                                 + (unit.isEmpty() ? juce::String() : " " + unit) + ", not \"" + text + "\"");

        return *value;
    }
} // namespace

// std::from_chars is locale-independent, so the decimal point is always '.'. It does not accept a
// leading '+' or a "0x" prefix, so "+3" gives nothing here.
std::optional<double> parseNumber (const juce::String& text)
{
    // Leading and trailing blanks are dropped first, so " 45 " reads as 45, while "45 ms" still
    // fails below.
    const auto utf8 = text.trim().toStdString();
    double value = 0.0;
    const auto* end = utf8.data() + utf8.size();
    const auto [stop, error] = std::from_chars (utf8.data(), end, value);

    // Each test rejects a different case. Empty text has no number. An error covers non-numbers
    // and overflow such as "1e999". The check that parsing reached the end rejects trailing junk
    // such as "45ms". The finiteness check rejects "inf" and "nan", which from_chars accepts.
    if (utf8.empty() || error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

Outcome<Options> parseOptions (const juce::StringArray& args, const juce::File& workingFolder, const juce::File& home)
{
    Options o;
    // The default bundle is found before any word is read, even when --plugin comes later and
    // replaces it.
    o.plugin = findPlugin (home);

    Arguments a { args };
    // Kept apart from o.output so that the checks after the loop can tell whether -o was given;
    // o.output is only filled at the end.
    juce::File output;
    bool anyInput = false;
    // Set by the first "--"; from then on no word is treated as an option.
    bool afterOptions = false;

    // Relative names are resolved against workingFolder rather than the process's current folder.
    const auto path = [&] (const juce::String& text) { return workingFolder.getChildFile (text); };

    while (! a.done())
    {
        // Each pass consumes one word here; options that take a value consume a second one through
        // valueFor.
        const auto arg = a.args[a.next++];
        // For "--rate=44100" this is "--rate". It is used to match long options and to name the
        // option in messages.
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        // The short name must equal the whole word, so "-r44100" is unknown. The long name is
        // matched against the part before '=', so both "--rate 44100" and "--rate=44100" match.
        const auto is = [&] (const char* shortName, const char* longName)
        { return (shortName != nullptr && arg == shortName) || name == longName; };

        // Returns at once: words after -h are not checked, so "--help --bogus" still shows help.
        // Words before it have already passed their own checks.
        if (! afterOptions && (arg == "-h" || arg == "--help"))
        {
            o.help = true;
            return o;
        }

        if (! afterOptions && arg == "--version")
        {
            o.version = true;
            return o;
        }

        // A lone "-" would otherwise fall through to the "unknown option" message; this gives the
        // clearer one. After "--" it is taken as a file name.
        if (! afterOptions && arg == "-")
            return usageFailure ("- (standard input or output) is not supported: give a file name, ./- for a file called -");

        // After "--" every word is a file name, even one starting with "-".
        if (arg == "--" || afterOptions)
        {
            // Only the first "--" switches modes and is dropped. A second "--" finds afterOptions
            // already set, falls through and is taken as the input file name.
            if (! afterOptions)
            {
                afterOptions = true;
                continue;
            }
        }
        else if (arg == "-q" || arg == "--quiet")
        {
            o.quiet = true;
            continue;
        }
        else if (arg == "--list-programs" || arg == "--list-parameters")
        {
            (arg == "--list-programs" ? o.listPrograms : o.listParameters) = true;
            continue;
        }

        // Any word that is not an option is the input, and so is every word after "--", such as
        // "-take.wav".
        if (afterOptions || ! arg.startsWith ("-"))
        {
            // The message names both the first input and the second one.
            if (anyInput)
                return usageFailure ("more than one input file: \"" + o.input.getFullPathName() + "\" and \"" + arg + "\"");
            o.input = path (arg);
            anyInput = true;
            continue;
        }

        // Only options that take a value are listed here; flags such as -q and the listing options
        // were handled above.
        const bool known = is ("-o", "--output") || is (nullptr, "--dry") || is (nullptr, "--editor-png") || is (nullptr, "--plugin")
                           || is ("-p", "--program") || is ("-s", "--set") || is ("-r", "--rate") || is ("-b", "--block")
                           || is ("-t", "--tempo") || is (nullptr, "--tail") || is (nullptr, "--demo-seconds")
                           || is (nullptr, "--language") || is (nullptr, "--impulse") || is (nullptr, "--plot")
                           || is (nullptr, "--guide") || is (nullptr, "--wet") || is (nullptr, "--bits");
        if (! known)
            return usageFailure ("unknown option " + arg + " (ravlund-render --help lists them)");

        const auto value = valueFor (a, arg);
        // Rejects a missing value and an empty one, such as "--output=" or an empty quoted word.
        if (! value || value->isEmpty())
            return usageFailure (name + " needs a value (ravlund-render --help)");

        const auto& v = *value;

        // For these four output files a bare "-" would mean standard input or output, which the
        // tool does not support; "./-" still names a file.
        if (v == "-" && (is ("-o", "--output") || is (nullptr, "--dry") || is (nullptr, "--impulse") || is (nullptr, "--wet")))
            return usageFailure ("- (standard input or output) is not supported: give a file name, ./- for a file called -");

        // A repeated single-value option overwrites the earlier one, so the last one given wins.
        if (is ("-o", "--output"))
            output = path (v);
        else if (is (nullptr, "--dry"))
            o.dry = path (v);
        else if (is (nullptr, "--editor-png"))
            o.editorPng = path (v);
        else if (is (nullptr, "--impulse"))
            o.impulse = path (v);
        else if (is (nullptr, "--wet"))
            o.wet = path (v);
        else if (is (nullptr, "--bits"))
        {
            // Compares exact text, not numbers, so "24.0" or "024" is rejected. The message points
            // at -b because that short form is the block size.
            if (v != "16" && v != "24" && v != "32")
                return usageFailure ("--bits takes 16, 24 or 32, not \"" + v + "\" (-b is the block size)");
            o.bits = v.getIntValue();
        }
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
            // Needs an '=' and a name before it. "=40" fails, while "mix=" passes with an empty
            // value, which is left to the code that applies settings.
            if (! v.containsChar ('=') || v.startsWithChar ('='))
                return usageFailure ("--set takes NAME=VALUE, e.g. lengd=45, mix=40% or synk=1/8, not \"" + v + "\"");
            // Name and value are trimmed separately. Every --set is appended in the order given,
            // repeats included, with no merging here.
            o.settings.push_back ({ v.upToFirstOccurrenceOf ("=", false, false).trim(), v.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (is ("-r", "--rate"))
        {
            // These are the same bounds that openSource applies to a file's own rate.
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
            // Rejects fractions: "512.5" floors to 512, which is below 512.5. "1e3" passes as
            // 1000. The range check above keeps the int cast in range.
            if (std::floor (std::get<double> (block)) < std::get<double> (block))
                return usageFailure (name + " takes a whole number of samples, not \"" + v + "\"");
            o.blockSize = static_cast<int> (std::get<double> (block));
        }
        else if (is ("-t", "--tempo"))
        {
            // A tempo of 0 is outside the range, so the lowest allowed tempo is 1 beat per minute.
            const auto tempo = numberIn (name, v, 1.0, 999.0, "beats per minute");
            if (auto* f = failureOf (tempo))
                return *f;
            o.tempo = std::get<double> (tempo);
        }
        else if (is (nullptr, "--tail"))
        {
            // Zero is allowed and renders no tail; without --tail the plug-in's own reported tail
            // is used.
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
            // Only these two codes are taken, compared as exact text.
            if (v != "sv" && v != "en")
                return usageFailure ("--language takes sv or en, not \"" + v + "\"");
            o.language = v;
        }
    }

    // Listing mode returns before the output name is chosen, so o.output stays empty.
    if (o.listPrograms || o.listParameters)
    {
        // Anything that would render, capture or measure is refused. The load settings --plugin,
        // --rate, --block and --tempo are allowed because listPlugin uses them.
        if (anyInput || output != juce::File() || o.dry != juce::File() || o.editorPng != juce::File() || o.impulse != juce::File()
            || o.wet != juce::File() || o.guide != juce::File() || o.program.isNotEmpty() || ! o.settings.empty())
            return usageFailure ("--list-programs and --list-parameters only list; give them alone (with --plugin)");
        return o;
    }

    const bool impulse = o.measuresImpulse(), guide = o.guide != juce::File();
    // Names the option for the messages below: --impulse if given, else --wet, else --guide. With
    // only --wet, the message says "--wet".
    const auto what = juce::String (o.impulse != juce::File() ? "--impulse" : o.wet != juce::File() ? "--wet" : "--guide");

    // This runs before the guide checks, so "--guide g.md --plot p.png" fails here.
    if (o.plot != juce::File() && ! impulse)
        return usageFailure ("--plot draws the decay of an impulse response, so it goes with --impulse or --wet");

    if (impulse || guide)
    {
        if (impulse && guide)
            return usageFailure (what + " and --guide are separate runs; give one of them");
        if (anyInput || output != juce::File() || o.dry != juce::File() || o.editorPng != juce::File())
            return usageFailure (what + " renders its own impulse; leave out the input, --output, --dry and --editor-png");
        // Refuses any --bits value, even 32, because a given optional counts as set.
        if (o.bits)
            return usageFailure (what + " writes 32-bit float, the whole response without dither; leave out --bits");
        // Loops over copies of both names; a name that was not given is skipped.
        for (const auto& file : { o.impulse, o.wet })
            if (file != juce::File() && ! file.hasFileExtension ("wav"))
                return usageFailure ("impulse responses are written as WAV; give it a .wav name, not " + shown (file));
        // Compares the names as written; two different paths to one file are not caught here.
        if (o.impulse != juce::File() && o.impulse == o.wet)
            return usageFailure ("--impulse and --wet name the same file");
        if (o.plot != juce::File() && ! o.plot.hasFileExtension ("png"))
            return usageFailure ("the plot is written as PNG; give it a .png name, not " + shown (o.plot));
        if (guide && ! o.guide.hasFileExtension ("md"))
            return usageFailure ("the guide is written as Markdown; give it a .md name, not " + shown (o.guide));
        if (guide && (o.program.isNotEmpty() || ! o.settings.empty()))
            return usageFailure ("--guide measures every factory program as it is; leave out --program and --set");
        // The same rule is checked again at the editor check below, which also covers audio runs.
        if (o.language.isNotEmpty())
            return usageFailure ("--language sets the editor's language, so it goes with --editor-png");
    }

    if (o.editorPng != juce::File())
    {
        // The output file, when given, is rejected like the input because a capture writes only
        // the PNG.
        if (anyInput || output != juce::File() || o.dry != juce::File() || o.bits)
            return usageFailure ("--editor-png captures the editor only; leave out the input, --output, --dry and --bits");
    }
    else if (o.language.isNotEmpty())
        return usageFailure ("--language sets the editor's language, so it goes with --editor-png");

    // Every mode that gets this far receives an output name, including impulse, guide and editor
    // runs. For input "take.flac" the default is "take-ravlund.wav" beside it, so it is WAV even
    // for a FLAC input.
    if (output != juce::File())
        o.output = output;
    else if (anyInput)
        o.output = o.input.getSiblingFile (o.input.getFileNameWithoutExtension() + "-ravlund.wav");
    else
        o.output = workingFolder.getChildFile ("ravlund-demo.wav");

    return o;
}

// The option list and defaults here are written by hand: 512-sample block, 120 BPM, 8-second demo,
// 48000 Hz. They have to be changed together with parseOptions and the Options defaults.
juce::String usage()
{
    // UTF-8, like the names it shows ("Längd"); a plain char* would be read as Latin-1.
    return juce::String::fromUTF8 (
           "Usage: ravlund-render [OPTIONS] [--] [INPUT]\n"
           "       ravlund-render --editor-png FILE [--program P] [--set NAME=VALUE] [--tempo BPM] [--language sv|en]\n"
           "       ravlund-render [--impulse FILE] [--wet FILE] [--plot FILE] [--program P] [--set NAME=VALUE]\n"
           "       ravlund-render --guide FILE\n"
           "       ravlund-render --list-programs | --list-parameters | --version | --help\n"
           "\n"
           "Renders INPUT (WAV, AIFF or FLAC) through the installed RAVLUND.vst3, loaded\n"
           "through its VST3 interfaces as a DAW loads it, at the input's own sample rate.\n"
           "Without INPUT it renders a built-in demo: drum hits and a plucked tone at the\n"
           "--tempo. Output is 32-bit float WAV, or FLAC for a name ending in .flac.\n"
           "\n"
           "  -o, --output FILE      the rendered file, .wav or .flac. Default: INPUT-ravlund.wav\n"
           "                         beside INPUT, or ravlund-demo.wav here for the demo\n"
           "      --dry FILE         also write the unprocessed input (the demo), .wav or .flac\n"
           "      --bits 16|24|32    sample format of the output and --dry: 16 or 24-bit\n"
           "                         integer with TPDF dither, or 32-bit float (WAV only).\n"
           "                         Default: 32 for WAV, 24 for FLAC. No short form: -b is\n"
           "                         the block size\n"
           "  -p, --program P        factory program: an index 0-39 or its name, case and\n"
           "                         accents ignored, e.g. gruvort or Ventilror\n"
           "  -s, --set NAME=VALUE   a parameter after the program, by its ID, Swedish or\n"
           "                         English name (lengd, Längd, length; mix), in its own\n"
           "                         unit or with one: lengd=45, length=0.045s, niva=+3,\n"
           "                         diameter=0.3kHz, mix=40% (a bare 0.4 is the fraction),\n"
           "                         synk=1/8 or sync=free; repeat for more, the last wins\n"
           "  -r, --rate HZ          sample rate of the demo (default 48000); a file\n"
           "                         renders at its own rate\n"
           "  -b, --block N          block size in samples (default 512)\n"
           "  -t, --tempo BPM        the host tempo the plug-in sees, in audio and in the\n"
           "                         editor (default 120)\n"
           "      --tail SECONDS     rendered after the input ends (default: the tail\n"
           "                         the plug-in reports)\n"
           "      --demo-seconds S   length of the demo (default 8)\n"
           "      --impulse FILE     instead of audio: the impulse response of the program\n"
           "                         and settings (a unit impulse and the tail) as a 32-bit\n"
           "                         float WAV. It includes the dry path at the program's\n"
           "                         mix; the wet signal's decay is measured and printed:\n"
           "                         T30 broadband and in octave bands, EDT, first arrival\n"
           "      --wet FILE         the wet response alone (at blandning 0.5 less at 0,\n"
           "                         vakuum 0) as a 32-bit float WAV: for a convolution\n"
           "                         reverb, which adds its own dry signal\n"
           "      --plot FILE        with --impulse or --wet: the decay curves per octave\n"
           "                         band as a PNG\n"
           "      --guide FILE       the program guide: every factory program measured,\n"
           "                         as Markdown, with a decay plot per group beside it\n"
           "      --plugin PATH      the VST3 bundle. Default: ~/.vst3/RAVLUND.vst3, else\n"
           "                         ../lib/vst3 beside this program, else /usr/lib/vst3\n"
           "      --editor-png FILE  instead of audio: the plug-in's editor as a PNG,\n"
           "                         drawn on a private virtual display (Xvfb)\n"
           "      --language sv|en   the editor's language for --editor-png; the\n"
           "                         shared setting is left alone. Default: the current\n"
           "                         setting in ~/.config/Vandrofon/TRASSELBO.settings\n"
           "      --list-programs    the factory programs: index, name, group\n"
           "      --list-parameters  the parameters: ID, Swedish and English name, range\n"
           "                         and unit (or the choices), value without --program\n"
           "  -q, --quiet            no progress bar and no summary lines\n"
           "      --version          this program's version\n"
           "  -h, --help             this text\n"
           "      --                 what follows is the input, even if it starts with -\n"
           "\n"
           "Outputs are written beside their final name and renamed when complete; the\n"
           "input is never overwritten. Standard input and output (-) are not supported.\n"
           "Messages are one line each on stderr. Exit status: 0 done, 1 failed, 2 bad\n"
           "command line, 3 the plug-in has no editor (--editor-png), 130 interrupted.\n");
}

} // namespace render
