/*
 * Runs audio through the hosted plug-in, or lists its programs and parameters. renderAudio checks
 * the output formats and names, then builds the Source: the generated demo, or a file through
 * openSource. It creates the wet output and the optional dry output, loads the plug-in and applies
 * the program and settings. It then feeds fixed-size blocks from the source, with silence for the
 * tail, through the plug-in into the outputs. Files are committed only after the loop ends, and
 * the returned lines summarise the run.
 */
#include "Render.h"

#include "Demo.h"
#include "HostedPlugin.h"
#include "OutputFile.h"
#include "Progress.h"
#include "AudioOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace render
{

namespace
{
    // What goes into the plug-in: a file read block by block, or the demo.
    struct Source
    {
        // Null for the demo; read() chooses its branch by this.
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioBuffer<float> demo;
        double sampleRate = 48000.0;
        int channels = 2;
        // The frames read before silence begins; for a truncated file it is lowered to what the
        // file really holds.
        juce::int64 length = 0;

        // Samples [start, start + n) into the first `channels` channels of
        // `block`; silence past the end.
        bool read (juce::AudioBuffer<float>& block, juce::int64 start, int n) const
        {
            // Clearing first keeps channel 1 silent for a mono source and makes the samples past
            // the end zero.
            block.clear();
            // With length 1000, start 768 and n 512, 232 frames are read and the rest stays
            // silent; when start ≥ length, nothing is read.
            const auto available = static_cast<int> (std::clamp<juce::int64> (length - start, 0, n));

            if (available == 0)
                return true;

            if (reader != nullptr)
                return reader->read (block.getArrayOfWritePointers(), channels, start, available);

            // The cast is in range because start is below length, and the demo's length came from
            // an int sample count.
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, demo, c, static_cast<int> (start), available);
            return true;
        }
    };

    juce::uint32 littleEndian32 (const char* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint32 bigEndian32 (const char* p) { return juce::ByteOrder::bigEndianInt (p); }

    // The frames a WAV or AIFF file really holds, from where its audio chunk
    // starts and the file's size; nothing for other formats, or when the
    // chunks cannot be followed (the reader's length stands then).
    std::optional<juce::int64> framesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
    {
        juce::FileInputStream in (file);
        char head[12];
        if (in.failedToOpen() || in.read (head, 12) != 12)
            return std::nullopt;

        const bool wav = std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
        const bool aiff = std::memcmp (head, "FORM", 4) == 0 && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
        // Sample bytes are rounded up to whole bytes: stereo 24-bit gives 2 × 3 = 6 bytes per
        // frame.
        const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * ((reader.bitsPerSample + 7) / 8);
        if ((! wav && ! aiff) || frameBytes <= 0)
            return std::nullopt;

        const auto size = in.getTotalLength();
        // Chunks start after the 12-byte RIFF or FORM header, and each begins with an 8-byte id
        // and size.
        for (juce::int64 position = 12; position + 8 <= size;)
        {
            char chunk[16];
            if (! in.setPosition (position) || in.read (chunk, 8) != 8)
                return std::nullopt;

            // RIFF sizes are little-endian and AIFF sizes big-endian. Widened to 64 bits, a size
            // above 2 GB stays positive.
            const juce::int64 declared = wav ? littleEndian32 (chunk + 4) : bigEndian32 (chunk + 4);

            // Takes the smaller of the declared size and the bytes left in the file. Data at 36
            // with a file size of 1 000 044 and a declared size of 2 000 000 gives 1 000 000 / 4 =
            // 250 000 stereo 16-bit frames.
            if (wav && std::memcmp (chunk, "data", 4) == 0)
                return std::min (declared, size - position - 8) / frameBytes;

            if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
            {
                // SSND starts with an 8-byte offset and block-size field. If that field is cut
                // off, no frames are present.
                if (in.read (chunk + 8, 8) != 8)
                    return juce::int64 { 0 };
                const juce::int64 offset = bigEndian32 (chunk + 8);
                // Removes those 8 bytes and the offset from the usable size, clamped at 0 so a
                // damaged offset cannot give a negative count.
                return std::max<juce::int64> (0, std::min (declared - 8, size - position - 16) - offset) / frameBytes;
            }

            // Chunks of odd size are followed by one pad byte.
            position += 8 + declared + (declared & 1);
        }

        return std::nullopt;
    }

    Outcome<Source> openSource (const Options& o)
    {
        Source s;

        // The demo needs no file checks; --rate applies only here and defaults to 48000.
        if (o.rendersDemo())
        {
            s.sampleRate = o.sampleRate.value_or (48000.0);
            s.demo = makeDemo (s.sampleRate, o.demoSeconds, o.tempo);
            s.length = s.demo.getNumSamples();
            return s;
        }

        const auto name = shown (o.input);

        if (! o.input.exists())
            return Failure { name + " does not exist" };
        if (o.input.isDirectory())
            return Failure { name + " is a folder, not an audio file" };
        if (! o.input.hasReadAccess())
            return Failure { "cannot read " + name + ": permission denied" };
        if (o.input.getSize() == 0)
            return Failure { name + " is empty" };

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        s.reader.reset (formats.createReaderFor (o.input));

        if (s.reader == nullptr)
            return Failure { name + " is not a WAV, AIFF or FLAC file that can be read" };

        s.sampleRate = s.reader->sampleRate;
        s.channels = static_cast<int> (s.reader->numChannels);
        s.length = s.reader->lengthInSamples;

        // A file cut short (a copy that stopped, a recorder that crashed)
        // still claims its full length; the reader would make up silence
        // for the rest. Only what is there is rendered.
        if (const auto present = framesPresent (o.input, *s.reader); present && *present < s.length)
        {
            const auto secondsOf = [&] (juce::int64 frames) { return juce::String (static_cast<double> (frames) / s.sampleRate, 2) + " s"; };
            std::fprintf (stderr, "ravlund-render: warning: %s ends after %s (%lld frames) though its header says %s (%lld frames); rendering what is there\n",
                          name.toRawUTF8(), secondsOf (*present).toRawUTF8(), static_cast<long long> (*present), secondsOf (s.length).toRawUTF8(),
                          static_cast<long long> (s.length));
            s.length = *present;
        }

        // These checks come after the truncation, so a file cut off before any audio fails as
        // "holds no audio".
        if (s.channels < 1 || s.channels > 2)
            return Failure { name + " has " + juce::String (s.channels) + " channels; RAVLUND takes mono or stereo" };
        if (s.length <= 0)
            return Failure { name + " holds no audio" };
        // Written as a negation so that a NaN rate is rejected as well.
        if (! (s.sampleRate >= 8000.0 && s.sampleRate <= 384000.0))
            return Failure { name + " has an unusable sample rate of " + juce::String (s.sampleRate) + " Hz" };
        // A --rate equal to the file's own rate is accepted.
        if (o.sampleRate && ! juce::approximatelyEqual (*o.sampleRate, s.sampleRate))
            return usageFailure (name + " is at " + juce::String (s.sampleRate) + " Hz and renders at its own rate; leave out --rate");

        return s;
    }

    juce::String seconds (double s) { return juce::String (s, 1) + " s"; }

    juce::String decibels (float peak)
    {
        // A peak of exactly zero would have no finite level, so it is shown as "-inf dBFS".
        return peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -1000.0f), 1) + " dBFS" : juce::String ("-inf dBFS");
    }
} // namespace

Outcome<juce::StringArray> renderAudio (const Options& o)
{
    const auto wetFormat = SampleFormat::forFile (o.output, o.bits, "the output");
    if (auto* f = failureOf (wetFormat))
        return *f;
    // Computed even without --dry, but a failure counts only when a dry file was asked for.
    const auto dryFormat = SampleFormat::forFile (o.dry, o.bits, "the dry signal");
    if (o.dry != juce::File())
        if (auto* f = failureOf (dryFormat))
            return *f;

    // Goes through sameFile, so an output reached through a link to the input is caught too.
    if (! o.rendersDemo())
        for (const auto& out : { o.output, o.dry })
            if (out != juce::File() && sameFile (out, o.input))
                return usageFailure ("writing " + shown (out) + " would overwrite the input; choose another name with --output or --dry");
    if (o.dry != juce::File() && sameFile (o.dry, o.output))
        return usageFailure ("--dry and --output name the same file");

    auto source = openSource (o);
    if (auto* f = failureOf (source))
        return *f;
    const auto& in = std::get<Source> (source);

    // The wet file is always stereo; the dry file keeps the input's channel count.
    auto wet = AudioOutput::create (o.output, in.sampleRate, 2, std::get<SampleFormat> (wetFormat));
    if (auto* f = failureOf (wet))
        return *f;

    std::unique_ptr<AudioOutput> dry;
    if (o.dry != juce::File())
    {
        auto d = AudioOutput::create (o.dry, in.sampleRate, in.channels, std::get<SampleFormat> (dryFormat));
        if (auto* f = failureOf (d))
            return *f;
        dry = std::move (std::get<0> (d));
    }

    auto loaded = HostedPlugin::load (o.plugin, in.sampleRate, o.blockSize, in.channels, o.tempo);
    if (auto* f = failureOf (loaded))
        return *f;
    auto& plugin = *std::get<0> (loaded);

    if (auto failure = plugin.choose (o.program, o.settings))
        return *failure;

    plugin.start();

    // --tail takes priority over the tail the plug-in reports.
    const double tail = o.tailSeconds.value_or (plugin.tailSeconds());
    if (! std::isfinite (tail))
        return usageFailure (plugin.instance().getName() + " reports an endless tail; say how long to render after the input with --tail");

    // A tail of 2.5 s at 48000 Hz gives 120 000 samples added after the input.
    const auto tailSamples = static_cast<juce::int64> (std::llround (tail * in.sampleRate));
    const auto total = in.length + tailSamples;

    // Allocated once. Each step's view shares its memory with n frames, so the last block can be
    // shorter without reallocating.
    juce::AudioBuffer<float> block (2, o.blockSize);
    float peak = 0.0f;
    const double started = juce::Time::getMillisecondCounterHiRes();

    {
        Progress progress (total, ! o.quiet);

        for (juce::int64 position = 0; position < total; position += o.blockSize)
        {
            // Checked once per block and returns before any commit, so no output replaces its
            // target.
            if (interrupted().load())
                return Failure { "interrupted; nothing was written", kExitInterrupted };

            // The last block is shorter: total 100 000 with 512-sample blocks leaves 100 000 − 195
            // × 512 = 160 frames.
            const int n = static_cast<int> (std::min<juce::int64> (o.blockSize, total - position));
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);

            if (! in.read (view, position, n))
                return Failure { "could not read " + shown (o.input) + " at " + seconds (static_cast<double> (position) / in.sampleRate) };

            // The dry signal is written before processing, because the plug-in writes its result
            // into the same view. Only input frames are written, never the tail, so the last input
            // block is cut at in.length.
            if (dry != nullptr && position < in.length
                && ! dry->write (view, static_cast<int> (std::min<juce::int64> (n, in.length - position))))
                return Failure { dry->failureMessage() };

            plugin.process (view);
            // Peak over both channels of the frames in this block.
            peak = std::max (peak, view.getMagnitude (0, n));

            if (! std::get<0> (wet)->write (view, n))
                return Failure { std::get<0> (wet)->failureMessage() };

            progress.update (position + n);
        }
    }

    // At least 1 ms, so the realtime factor cannot divide by zero.
    const double elapsed = std::max (juce::Time::getMillisecondCounterHiRes() - started, 1.0) / 1000.0;
    const double duration = static_cast<double> (total) / in.sampleRate;

    // Which bundle rendered, by the path it was found at: a system copy and
    // the one under test look the same otherwise.
    juce::StringArray lines { "Plug-in: " + o.plugin.getFullPathName() };

    // Dry is committed before wet; if the dry move fails, the wet file is not moved into place.
    if (dry != nullptr)
    {
        if (auto failure = dry->commit())
            return *failure;
        lines.add ("Dry: " + shown (o.dry));
    }

    if (auto failure = std::get<0> (wet)->commit())
        return *failure;

    // 10 s of audio in 0.5 s gives 20x; below 10 one decimal is kept, as in 7.3x.
    const double factor = duration / elapsed;
    lines.add ("Wet: " + shown (o.output) + " - " + std::get<SampleFormat> (wetFormat).describe() + ", " + seconds (duration) + " (" + seconds (static_cast<double> (in.length) / in.sampleRate)
               + " + " + seconds (tail) + " tail) at " + juce::String (in.sampleRate, 0) + " Hz through " + plugin.instance().getName() + " ("
               + plugin.describeChoice() + "), peak " + decibels (peak) + ", " + (factor < 10.0 ? juce::String (factor, 1) : juce::String (juce::roundToInt (factor))) + "x realtime");
    return lines;
}

Outcome<juce::StringArray> listPlugin (const Options& o)
{
    // Loads a stereo instance at the --rate or 48000 Hz, since no file gives a rate here.
    auto loaded = HostedPlugin::load (o.plugin, o.sampleRate.value_or (48000.0), o.blockSize, 2, o.tempo);
    if (auto* f = failureOf (loaded))
        return *f;
    auto& plugin = *std::get<0> (loaded);

    juce::StringArray lines;
    if (o.listPrograms)
        lines.addArray (plugin.programList());
    // A blank line separates the two lists when both are asked for.
    if (o.listPrograms && o.listParameters)
        lines.add ({});
    if (o.listParameters)
        lines.addArray (plugin.parameterList());
    return lines;
}

} // namespace render
