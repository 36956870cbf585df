/*
 * Renders impulse responses through the hosted plug-in and measures how they decay, either for one
 * chosen program or for every factory program as a Markdown guide with plots. Both entry points
 * check every output file before loading the plug-in, then follow the same order: choose values,
 * render at a mix of 0.5 and at 0, and subtract to isolate the wet part, which is then measured.
 * The wet render leaves the mix and "vakuum" overridden, so each caller calls choose again before
 * reading values or rendering the full response. Files are written only after the audio rendering
 * is done, so an interrupt writes nothing.
 */
#include "Impulse.h"

#include "DecayPlot.h"
#include "HostedPlugin.h"
#include "Progress.h"
#include "AudioOutput.h"
#include "processor/DecayAnalysis.h"
#include "processor/Presets.h"
#include "processor/TailEstimate.h"

#include <cmath>

namespace render
{

namespace
{
    namespace decay = ravlund::decay;

    // Used when the options give no sample rate.
    constexpr double kDefaultRate = 48000.0;

    // A unit impulse on both sides, then the tail, through the plug-in as it
    // is now set.
    Outcome<juce::AudioBuffer<float>> renderUnitImpulse (HostedPlugin& plugin, juce::int64 length, int blockSize)
    {
        // start() silences the plug-in and rewinds the transport, so the previous render's tail
        // cannot leak into this one.
        plugin.start();
        // The buffer is the input and is overwritten in place by the output: a single 1.0 at
        // sample 0 on each channel, zeros after.
        juce::AudioBuffer<float> out (2, static_cast<int> (length));
        out.clear();
        out.setSample (0, 0, 1.0f);
        out.setSample (1, 0, 1.0f);

        // Processes in slices of blockSize, the last one shorter: 120001 samples at 512 make 234
        // full blocks and one of 193.
        for (int position = 0; position < out.getNumSamples(); position += blockSize)
        {
            // An interrupt is noticed between blocks and ends the render with the interrupted exit
            // code.
            if (interrupted().load())
                return Failure { "interrupted; nothing was written", kExitInterrupted };
            // The view wraps out's own channel memory from position onward, so processing writes
            // the result straight into out with no copy.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, position, std::min (blockSize, out.getNumSamples() - position));
            plugin.process (view);
        }
        return out;
    }

    // The wet signal alone: with "vakuum" at 0 the wet path does not depend
    // on the mix, so the response at "blandning" 0.5 (dry and wet at full
    // gain) less the one at 0 (dry only) is the wet response; at 1 the dry
    // low band would still be in it.
    Outcome<juce::AudioBuffer<float>> renderWet (HostedPlugin& plugin, const juce::String& program, std::vector<Setting> settings,
                                                 juce::int64 length, int blockSize)
    {
        // settings is a copy, so these additions never reach the caller; choose keeps the last
        // value of a repeated parameter, so this "vakuum" overrides any the user gave.
        settings.push_back ({ "vakuum", "0" });
        juce::AudioBuffer<float> parts[2];
        for (int k = 0; k < 2; ++k)
        {
            // Appended last so it wins over a user's "blandning", and popped at the end of the
            // pass so the second pass carries only its own value.
            settings.push_back ({ "blandning", k == 0 ? "0.5" : "0" });
            // choose reselects the program and reapplies the whole list on each pass, so the two
            // renders differ only in the mix.
            if (auto failure = plugin.choose (program, settings))
                return *failure;
            auto ir = renderUnitImpulse (plugin, length, blockSize);
            if (auto* f = failureOf (ir))
                return *f;
            parts[k] = std::move (std::get<0> (ir));
            settings.pop_back();
        }
        // parts[0] minus parts[1], channel by channel: the mix-0.5 response less the dry-only one.
        for (int c = 0; c < 2; ++c)
            parts[0].addFrom (c, 0, parts[1], c, 0, parts[0].getNumSamples(), -1.0f);
        return parts[0];
    }

    decay::Measurement measureWet (const juce::AudioBuffer<float>& wet, double sampleRate)
    {
        // Left and right channels go to the measurement together with the sample count and rate.
        return decay::measure (wet.getReadPointer (0), wet.getReadPointer (1), static_cast<std::size_t> (wet.getNumSamples()), sampleRate);
    }

    juce::String secondsOrDash (const std::optional<double>& t, int decimals)
    {
        // Seconds with the given decimals, e.g. 1.234 at 2 gives "1.23 s"; a missing value shows
        // as a single placeholder character.
        return t ? juce::String (*t, decimals) + " s" : juce::String::fromUTF8 ("\xe2\x80\x94");
    }

    juce::String bandName (double centre)
    {
        // Below 1 kHz in whole hertz, otherwise in whole kilohertz: 125 gives "125 Hz", 8000 gives
        // "8 kHz", and 1500 would round to "2 kHz".
        return centre < 1000.0 ? juce::String (juce::roundToInt (centre)) + " Hz" : juce::String (juce::roundToInt (centre / 1000.0)) + " kHz";
    }

    // What the tunnel view shows under "SVANS" for the plug-in's current values.
    std::optional<float> tailReadout (HostedPlugin& plugin, double sampleRate)
    {
        // The five inputs of the estimate, each read back from the text the plug-in shows.
        const auto lengd = plugin.plainValue ("lengd"), diameter = plugin.plainValue ("diameter"), kondens = plugin.plainValue ("kondens"),
                   skarv = plugin.plainValue ("skarv"), sirap = plugin.plainValue ("sirap");
        // If the plug-in lacks any one of them, there is no readout at all rather than an estimate
        // from partial input.
        if (! lengd || ! diameter || ! kondens || ! skarv || ! sirap)
            return std::nullopt;
        return ravlund::estimatedDecayTime (static_cast<float> (*lengd), static_cast<float> (*diameter), static_cast<float> (*kondens),
                                            static_cast<float> (*skarv), static_cast<float> (*sirap), static_cast<float> (sampleRate));
    }

    juce::String readoutText (const std::optional<float>& readout)
    {
        // One decimal after "ca ", e.g. "ca 2.4 s"; no readout gives the same placeholder as
        // secondsOrDash.
        return readout ? "ca " + juce::String (*readout, 1) + " s" : juce::String::fromUTF8 ("\xe2\x80\x94");
    }

    Outcome<std::unique_ptr<HostedPlugin>> loadFor (const Options& o, double rate)
    {
        // Two input channels, since the impulse is fed on both sides.
        return HostedPlugin::load (o.plugin, rate, o.blockSize, 2, o.tempo);
    }

    juce::int64 lengthFor (const Options& o, HostedPlugin& plugin, double rate)
    {
        // A --tail value wins over the plug-in's report; the extra sample holds the impulse
        // itself, so 2.5 s at 48000 Hz gives 120001 samples.
        return 1 + static_cast<juce::int64> (std::llround (o.tailSeconds.value_or (plugin.tailSeconds()) * rate));
    }
} // namespace

Outcome<juce::StringArray> renderImpulse (const Options& o)
{
    // Every output is checked before the plug-in loads, so a bad path fails before any rendering.
    for (const auto& file : { o.impulse, o.wet })
        if (file != juce::File())
            if (auto failure = OutputFile::checkWritable (file))
                return *failure;
    if (o.plot != juce::File())
    {
        // The plot and a response sharing a file would overwrite each other, so this is refused up
        // front.
        if (sameFile (o.plot, o.impulse) || sameFile (o.plot, o.wet))
            return usageFailure ("--plot names the same file as the response");
        if (auto failure = OutputFile::checkWritable (o.plot))
            return *failure;
    }

    const double rate = o.sampleRate.value_or (kDefaultRate);
    auto loaded = loadFor (o, rate);
    if (auto* f = failureOf (loaded))
        return *f;
    // loaded owns the plug-in; this reference is valid until loaded goes out of scope at the end
    // of the function.
    auto& plugin = *std::get<0> (loaded);

    // The chosen values are checked first, so a bad name costs no rendering.
    if (auto failure = plugin.choose (o.program, o.settings))
        return *failure;
    // Read after choose so the plug-in reports its tail for the chosen values; a non-finite tail
    // is accepted only when --tail replaces it.
    const double tail = o.tailSeconds.value_or (plugin.tailSeconds());
    if (! std::isfinite (tail))
        return usageFailure (plugin.instance().getName() + " reports an endless tail; say how long to render with --tail");
    // The same tail turned into a sample count, the impulse sample included.
    const auto length = lengthFor (o, plugin, rate);

    // Rendered before any file is written; afterwards the plug-in stays at "blandning" 0 and
    // "vakuum" 0.
    auto wet = renderWet (plugin, o.program, o.settings, length, o.blockSize);
    if (auto* f = failureOf (wet))
        return *f;

    // Whole responses, without dither: float WAV.
    const auto writeResponse = [rate] (const juce::File& file, const juce::AudioBuffer<float>& response) -> std::optional<Failure>
    {
        // Each response is a two-channel float WAV at the render rate; commit's result is the
        // lambda's result, so a failed commit is reported as the failure.
        auto out = AudioOutput::create (file, rate, 2, SampleFormat::floatWav());
        if (auto* f = failureOf (out))
            return *f;
        if (! std::get<0> (out)->write (response, response.getNumSamples()))
            return Failure { std::get<0> (out)->failureMessage() };
        return std::get<0> (out)->commit();
    };

    // The response itself, at the settings as chosen, dry path included.
    if (auto failure = plugin.choose (o.program, o.settings))
        return *failure;
    // Read only after the second choose, so the readout reflects the user's values and not the
    // overrides the wet render left in place.
    const auto readout = tailReadout (plugin, rate);

    if (o.impulse != juce::File())
    {
        // Rendered at the user's own mix, so this response holds the dry path as well as the wet.
        auto response = renderUnitImpulse (plugin, length, o.blockSize);
        if (auto* f = failureOf (response))
            return *f;
        if (auto failure = writeResponse (o.impulse, std::get<0> (response)))
            return *failure;
    }

    // The wet file comes from the buffer already rendered, with no second render.
    if (o.wet != juce::File())
        if (auto failure = writeResponse (o.wet, std::get<0> (wet)))
            return *failure;

    // Measured whether or not any response file was asked for, since the summary always reports
    // the decay.
    const auto m = measureWet (std::get<0> (wet), rate);
    const auto choice = plugin.describeChoice();

    juce::StringArray lines;
    // The duration comes from the rendered length: 120001 samples at 48000 Hz prints "2.5 s".
    const auto rendered = juce::String (static_cast<double> (length) / rate, 1) + " s at " + juce::String (rate, 0) + " Hz through "
                          + plugin.instance().getName() + " (" + choice + ")";
    if (o.impulse != juce::File())
        lines.add ("Impulse: " + shown (o.impulse) + " - " + rendered + ", dry path included");
    if (o.wet != juce::File())
        lines.add ("Wet: " + shown (o.wet) + " - " + rendered + ", wet part only");
    lines.add ("Wet decay: T30 " + secondsOrDash (m.t30, 2) + ", EDT " + secondsOrDash (m.edt, 2) + ", tail readout " + readoutText (readout));

    juce::StringArray bands;
    // One entry per octave centre, in the order the measurement lists them.
    for (std::size_t b = 0; b < decay::kOctaveCentres.size(); ++b)
        bands.add (bandName (decay::kOctaveCentres[b]) + " " + secondsOrDash (m.bandT30[b], 2));
    lines.add ("T30 by octave: " + bands.joinIntoString (", "));

    // A silent wet signal has no first arrival, and the line says so in place of a time.
    lines.add (m.first ? "First arrival: " + juce::String (m.first->seconds * 1000.0, 1) + " ms at " + juce::String (m.first->levelDb, 1) + " dBFS"
                       : juce::String ("First arrival: none, the wet signal is silent"));

    if (o.plot != juce::File())
    {
        // The curves point into m, which outlives the plotDecay call below.
        std::vector<PlotCurve> curves { { "broadband", &m.broadband } };
        for (std::size_t b = 0; b < decay::kOctaveCentres.size(); ++b)
            if (! m.bands[b].db.empty())
                curves.push_back ({ bandName (decay::kOctaveCentres[b]), &m.bands[b] });

        if (auto failure = writePng (plotDecay (plugin.instance().getName() + ": " + choice + " - wet energy decay", curves), o.plot))
            return *failure;
        lines.add ("Plot: " + shown (o.plot));
    }
    return lines;
}

Outcome<juce::StringArray> writeGuide (const Options& o)
{
    // Plot files sit beside the page, numbered from 1: "guide.md" gives "guide-1.png" to
    // "guide-4.png".
    const auto plotFor = [&] (int group) { return o.guide.getSiblingFile (o.guide.getFileNameWithoutExtension() + "-" + juce::String (group + 1) + ".png"); };
    if (auto failure = OutputFile::checkWritable (o.guide))
        return *failure;
    // The four plot paths are checked along with the page before anything is loaded or rendered.
    for (int group = 0; group < 4; ++group)
        if (auto failure = OutputFile::checkWritable (plotFor (group)))
            return *failure;

    const double rate = o.sampleRate.value_or (kDefaultRate);
    auto loaded = loadFor (o, rate);
    if (auto* f = failureOf (loaded))
        return *f;
    auto& plugin = *std::get<0> (loaded);

    // Capped at the table's size, so kPresets[i] is never read past its end even if the plug-in
    // reports more programs.
    const int count = std::min (plugin.instance().getNumPrograms(), ravlund::kNumPresets);
    // One length for every program: --tail, or the plug-in's report at load, before any program is
    // chosen.
    const auto length = lengthFor (o, plugin, rate);

    juce::String page;
    page << "# The forty programs, measured\n\n"
         << "Made by `make guide`: `ravlund-render --guide` renders a unit impulse through every factory\n"
         << "program of the installed plug-in at " << juce::String (rate, 0) << " Hz and measures the wet signal alone\n"
         << "(the response at \"blandning\" 0.5 less the one at 0, \"vakuum\" 0, both channels' energy summed).\n"
         << "T30 is Schroeder's backward-integrated decay fitted from -5 to -35 dB and extended to 60 dB,\n"
         << "broadband and in the octave bands at 125 Hz, 1 kHz and 8 kHz. The pre-delays are the left and\n"
         << "right split (\"skarv\"); the readout is what the tunnel view shows under \"SVANS\".\n";

    std::vector<decay::Measurement> measured;
    std::vector<juce::String> names;
    Progress progress (count, ! o.quiet);

    for (int i = 0; i < count; ++i)
    {
        const auto program = juce::String (i);
        // The program is given as its index in text, and no extra settings are added, so each
        // program is measured at its factory values.
        auto wet = renderWet (plugin, program, {}, length, o.blockSize);
        if (auto* f = failureOf (wet))
            return *f;
        measured.push_back (measureWet (std::get<0> (wet), rate));
        names.push_back (plugin.instance().getProgramName (i));

        // Reselects the program alone, undoing the wet render's overrides, so the readout and
        // "skarv" are the program's own.
        if (auto failure = plugin.choose (program, {}))
            return *failure;
        const auto& m = measured.back();
        const auto readout = tailReadout (plugin, rate);
        // A missing "skarv" counts as 0, which makes both pre-delays 0.
        const double skarv = plugin.plainValue ("skarv").value_or (0.0);
        const int group = ravlund::kPresets[i].group;

        // A heading and a new table start whenever the group differs from the previous program's,
        // so each run of programs in one group shares a table.
        if (i == 0 || ravlund::kPresets[i - 1].group != group)
        {
            page << "\n## " << juce::String::fromUTF8 (ravlund::kGroupNames[group]) << "\n\n"
                 << "![Decay of the programs in " << juce::String::fromUTF8 (ravlund::kGroupNames[group]) << "](" << plotFor (group).getFileName() << ")\n\n"
                 << "| # | program | T30 | 125 Hz | 1 kHz | 8 kHz | pre-delay L / R | readout |\n"
                 << "|---:|---|---:|---:|---:|---:|---:|---:|\n";
        }
        // The three band columns take entries 0, 3 and 6 of bandT30, which the header names 125
        // Hz, 1 kHz and 8 kHz; times get three decimals here against two in the single-response
        // summary.
        page << "| " << i << " | " << names.back() << " | " << secondsOrDash (m.t30, 3) << " | " << secondsOrDash (m.bandT30[0], 3) << " | "
             << secondsOrDash (m.bandT30[3], 3) << " | " << secondsOrDash (m.bandT30[6], 3) << " | " << juce::String (skarv * 13.0, 1) << " / "
             << juce::String (skarv * 19.0, 1) << " ms | " << readoutText (readout) << " |\n";
        progress.update (i + 1);
    }

    juce::StringArray lines;
    // One plot per group, with the broadband curve of each measured program in that group.
    for (int group = 0; group < 4; ++group)
    {
        std::vector<PlotCurve> curves;
        for (int i = 0; i < count; ++i)
            if (ravlund::kPresets[i].group == group)
                curves.push_back ({ names[static_cast<std::size_t> (i)], &measured[static_cast<std::size_t> (i)].broadband });
        const auto title = plugin.instance().getName() + ": " + juce::String::fromUTF8 (ravlund::kGroupNames[group]) + " - wet energy decay";
        if (auto failure = writePng (plotDecay (title, curves), plotFor (group)))
            return *failure;
        lines.add ("Plot: " + shown (plotFor (group)));
    }

    // The page is written last, after every plot, through a file that takes effect only on commit.
    auto file = OutputFile::create (o.guide);
    if (auto* f = failureOf (file))
        return *f;
    auto& out = *std::get<0> (file);
    // Written as 8-bit text without a byte-order mark, with "\n" line endings.
    out.stream->writeText (page, false, false, "\n");
    out.stream->flush();
    // The status is checked after flush, so a write error fails here instead of committing a
    // partial page.
    if (out.stream->getStatus().failed())
        return Failure { "could not write " + shown (o.guide) + ": " + out.stream->getStatus().getErrorMessage() };
    if (auto failure = out.commit())
        return *failure;

    // The summary line goes ahead of the plot lines.
    lines.insert (0, "Guide: " + shown (o.guide) + " - " + juce::String (count) + " programs through " + plugin.instance().getName());
    return lines;
}

} // namespace render
