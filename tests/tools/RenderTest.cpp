// ravlund-render run as a program against the built RAVLUND.vst3: what it
// renders, the editor it captures, and how it refuses bad input. Every file
// goes into a scratch folder that is removed afterwards.

#include "processor/dsp/Filters.h"
#include "sprak/Ordlista.h"
#include "support/ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Passed as --plugin by every test unless a row names its own bundle or relies on the tool's
// search.
const juce::String bundle { RAVLUND_VST3_BUNDLE };

using testsupport::Scratch;
using testsupport::runTool;
using testsupport::tool;

// What a test needs from a WAV. An unreadable file leaves the buffer empty and sampleRate at 0.
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads every channel and frame of a WAV into floats. A mono file gives a one-channel buffer, so
// callers check the channel count before using largestDifference, which reads two.
Audio readWav (const juce::File& file)
{
    Audio audio;
    auto stream = std::make_unique<juce::FileInputStream> (file);
    // A missing or unreadable file gives the empty Audio.
    if (stream->failedToOpen())
        return audio;

    // Ownership of the stream passes to the reader. With true it is deleted even if the data is
    // not WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return audio;

    audio.sampleRate = reader->sampleRate;
    // The buffer is sized to the file's own channel and frame counts before the single read.
    audio.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    return audio;
}

// Writes a test input at the given depth. It stops, with a fatal failure, if no writer can be
// made.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), bits, {}, 0));
    // A failure here returns from writeWav only, and the test goes on with no input file.
    ASSERT_NE (writer, nullptr);
    // The stream is released only once the writer exists and owns it. If the writer is not
    // created, the unique_ptr still deletes the stream.
    stream.release();
    // The writer is destroyed at the end of the function, which finishes the file.
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

// Channel c is a sine at 220 + 110·c Hz (220 Hz on the left, 330 Hz on the right), at 0.3. That is
// well under the limiter's 0.9 knee.
juce::AudioBuffer<float> tone (int channels, int length, double sampleRate)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, 0.3f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * i / sampleRate)));
    return b;
}

// The output limiter: untouched up to 0.9, bent towards full scale above.
float limit (float x)
{
    // The limiter works on magnitude; the sign is put back at the end.
    const float a = std::abs (x);
    // Below the knee the sample passes through unchanged.
    if (a <= 0.9f)
        return x;
    // Above 0.9 the excess is squashed by tanh. For example, 0.95 gives 0.9 + 0.1·tanh(0.5) ≈
    // 0.946, and nothing exceeds 0.99999994, the largest float below 1.
    return std::copysign (std::min (0.9f + 0.1f * std::tanh ((a - 0.9f) / 0.1f), 0.99999994f), x);
}

// The plug-in fully dry: each side's high band from the 150 Hz split (two
// Butterworth sections in series) plus the mono low band, at unity level.
juce::AudioBuffer<float> crossoverRecombined (const juce::AudioBuffer<float>& in, double sampleRate, int length)
{
    // The filters take the rate as a float.
    const auto fs = static_cast<float> (sampleRate);
    // Two stages per path make each band two sections deep: one low path from the mid signal and
    // one high path per side.
    std::array<ravlund::Svf, 2> low, highL, highR;
    for (auto* stages : { &low, &highL, &highR })
        for (auto& stage : *stages)
            stage.setup (std::min (150.0f, 0.45f * fs), 1.4142135f, fs);

    // The output can be longer than the input to cover the tail.
    juce::AudioBuffer<float> out (2, length);
    for (int i = 0; i < length; ++i)
    {
        // Past the end of the input the filters are fed zeros, so the output runs on for the tail.
        // The input must have at least two channels.
        const float l = i < in.getNumSamples() ? in.getSample (0, i) : 0.0f;
        const float r = i < in.getNumSamples() ? in.getSample (1, i) : 0.0f;
        // The low band is taken from (L + R) / 2 and added to both sides, so everything below the
        // split is mono.
        const float lowBand = low[1].tick (low[0].tick ((l + r) * 0.5f).low).low;
        // Left output is the left high band plus the shared low band, through the limiter.
        out.setSample (0, i, limit (highL[1].tick (highL[0].tick (l).high).high + lowBand));
        // Right output is built the same way from the right channel.
        out.setSample (1, i, limit (highR[1].tick (highR[0].tick (r).high).high + lowBand));
    }
    return out;
}

// Always compares channels 0 and 1 over the first length frames, so both buffers need two channels
// and at least that many frames.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length)
{
    // The largest absolute gap seen so far.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

// With the effect fully dry, the output should be the demo input split and recombined by the
// crossover model above.
TEST (RenderTool, FullyDryTheDemoComesBackCrossoverRecombined)
{
    Scratch scratch;
    // --dry writes out the exact demo input the tool renders, so the model is fed the same
    // samples. blandning=0 makes the render fully dry.
    const auto result = runTool ({ "--plugin", bundle, "--dry", scratch.path ("dry.wav"), "-o", scratch.path ("wet.wav"), "--set", "blandning=0" });
    // Stops here if the render failed.
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto dry = readWav (scratch / "dry.wav");
    const auto wet = readWav (scratch / "wet.wav");
    ASSERT_EQ (dry.samples.getNumChannels(), 2);
    ASSERT_EQ (wet.samples.getNumChannels(), 2);
    // The output is at 48 kHz.
    EXPECT_EQ (wet.sampleRate, 48000.0);
    // 8 s of demo at 48 kHz is 384000 frames.
    EXPECT_EQ (dry.samples.getNumSamples(), 8 * 48000);
    // The output is the input plus a 4 s tail of 192000 frames.
    ASSERT_EQ (wet.samples.getNumSamples(), dry.samples.getNumSamples() + 4 * 48000);

    // The model is run over the output's full length, so the tail is checked as well.
    const auto expected = crossoverRecombined (dry.samples, dry.sampleRate, wet.samples.getNumSamples());
    // The render and the model must match to within 1e-6.
    EXPECT_LT (largestDifference (wet.samples, expected, wet.samples.getNumSamples()), 1.0e-6f);

    // Not the input passed through: the split changes the waveform.
    EXPECT_GT (largestDifference (wet.samples, dry.samples, dry.samples.getNumSamples()), 1.0e-3f);
}

// A program's render must stay finite and under full scale and have a tail that still rings.
TEST (RenderTool, AProgramRendersFiniteBelowFullScaleWithTheTail)
{
    Scratch scratch;
    // With no input file the tool renders its demo.
    const auto result = runTool ({ "--plugin", bundle, "--program", "Gruvort", "--dry", scratch.path ("dry.wav"), "-o", scratch.path ("wet.wav") });
    // Stops here if the render failed.
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The output names the program, a level in dBFS and the speed against real time.
    EXPECT_TRUE (result.output.contains ("Gruvort")) << result.output;
    EXPECT_TRUE (result.output.contains ("dBFS")) << result.output;
    EXPECT_TRUE (result.output.contains ("x realtime")) << result.output;

    const auto dry = readWav (scratch / "dry.wav");
    const auto wet = readWav (scratch / "wet.wav");
    const int inputLength = dry.samples.getNumSamples();
    // This is asserted because every check below indexes into the tail.
    ASSERT_EQ (wet.samples.getNumSamples(), inputLength + 4 * 48000) << "the plug-in reports a 4 s tail";

    // Every sample of both channels must be a finite number.
    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < wet.samples.getNumSamples(); ++i)
            finite = finite && std::isfinite (wet.samples.getSample (c, i));
    EXPECT_TRUE (finite);
    // The peak over every channel and frame must be under 1.
    EXPECT_LT (wet.samples.getMagnitude (0, wet.samples.getNumSamples()), 1.0f);

    // From 0.1 s after the input the dry path alone is silent; the room still rings.
    const int from = inputLength + 4800;
    const auto dryPath = crossoverRecombined (dry.samples, dry.sampleRate, wet.samples.getNumSamples());
    // The window is 19200 frames, 0.4 s. The modelled dry path is essentially silent there, so
    // whatever the render has there is reverb.
    EXPECT_LT (dryPath.getRMSLevel (0, from, 19200), 1.0e-7f);
    // The render itself must still carry signal in the same window.
    EXPECT_GT (wet.samples.getRMSLevel (0, from, 19200), 1.0e-6f) << "the tunnel rings on after the input";
}

// Two identical renders must produce byte-identical files.
TEST (RenderTool, TheSameRenderTwiceIsBitIdentical)
{
    Scratch scratch;
    // The same program, settings and tempo for both runs. The tempo matters for the 1/8 sync.
    const juce::StringArray settings { "--plugin", bundle, "--program", "21", "--set", "synk=1/8", "--set", "lengd=45", "--tempo", "97" };

    for (const auto* name : { "first.wav", "second.wav" })
    {
        auto args = settings;
        // Only the output name differs between the two runs.
        args.addArray ({ "-o", scratch.path (name) });
        const auto result = runTool (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // Program 21's name and both changed settings appear in the summary, so the settings took
        // effect.
        EXPECT_TRUE (result.output.contains ("Returpuff, synk 1/8, lengd 45 ms")) << result.output;
    }

    // The two files are compared byte for byte, header included.
    EXPECT_TRUE ((scratch / "first.wav").hasIdenticalContentTo (scratch / "second.wav"));
}

// A file input is rendered at its own rate, written beside itself, and left unchanged.
TEST (RenderTool, AFileRendersAtItsOwnRateBesideItAndStaysAsItWas)
{
    Scratch scratch;
    // The space in the name checks that the path is passed whole.
    const auto input = scratch / "mono take.wav";
    // 1 s of mono tone, 16-bit at 44.1 kHz.
    writeWav (input, tone (1, 44100, 44100.0), 44100.0, 16);
    // The input's bytes are kept for the comparison at the end.
    juce::MemoryBlock before, after;
    input.loadFileAsData (before);

    // There is no -o, so the result goes into the input's folder, named with "-ravlund" added to
    // the base name.
    const auto result = runTool ({ "--plugin", bundle, "--tail", "0.5", input.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The result is read from that derived name.
    const auto wet = readWav (scratch / "mono take-ravlund.wav");
    EXPECT_EQ (wet.sampleRate, 44100.0);
    EXPECT_EQ (wet.samples.getNumChannels(), 2);
    // 44100 + 22050 frames: the input plus the 0.5 s tail at 44.1 kHz.
    EXPECT_EQ (wet.samples.getNumSamples(), 44100 + 22050);
    // Channel 1 is the right side, which has signal even though the input has one channel.
    EXPECT_GT (wet.samples.getRMSLevel (1, 0, 44100), 0.01f) << "a mono input feeds both sides";
    // The input is read again after the render.
    input.loadFileAsData (after);
    // Its bytes must match those taken before the render.
    EXPECT_EQ (after, before);
}

// Each row is one mistake. It must give a non-zero exit, one prefixed line and no new file.
TEST (RenderTool, BadInputIsOneClearMessageAndLeavesNothingBehind)
{
    Scratch scratch;
    // A valid stereo 24-bit input of 0.1 s. The other files below are each wrong in one way.
    writeWav (scratch / "good.wav", tone (2, 4410, 44100.0), 44100.0, 24);
    (scratch / "notes.wav").replaceWithText ("not audio");
    (scratch / "empty.wav").create();
    (scratch / "folder.wav").createDirectory();
    (scratch / "Fake.vst3").createDirectory();

    // The valid input, shared by most rows.
    const auto good = scratch.path ("good.wav");
    // The output path most rows name; it must never appear.
    const auto out = scratch.path ("out.wav");

    struct Row
    {
        const char* what;
        juce::StringArray args;
        juce::String message;
        // Extra environment settings for the run. Only the default-bundle row uses them, to point
        // HOME into the scratch folder.
        juce::StringArray environment = {};
    };

    // Values out of range and unreadable values share one message form, so the text up to the
    // quoted value is checked.
    const Row rows[] = {
        { "missing input", { scratch.path ("missing.wav"), "-o", out }, "missing.wav does not exist" },
        { "not audio", { scratch.path ("notes.wav"), "-o", out }, "is not a WAV, AIFF or FLAC file" },
        { "empty file", { scratch.path ("empty.wav"), "-o", out }, "empty.wav is empty" },
        { "folder as input", { scratch.path ("folder.wav"), "-o", out }, "is a folder, not an audio file" },
        { "output folder missing", { good, "-o", scratch.path ("nowhere/out.wav") }, "the folder " + scratch.path ("nowhere") + " does not exist" },
        { "output folder is a file", { good, "-o", scratch.path ("notes.wav/out.wav") }, "is not a folder" },
        { "output is the input", { good, "-o", good }, "would overwrite the input" },
        { "output not a WAV name", { good, "-o", scratch.path ("out.mp3") }, "give it a .wav or .flac name, not " },
        { "other sample rate", { good, "-o", out, "--rate", "48000" }, "is at 44100 Hz and renders at its own rate" },
        { "bundle missing", { good, "-o", out, "--plugin", scratch.path ("RAVLUND.vst3") }, "RAVLUND.vst3 is not installed" },
        { "default bundle missing", { good, "-o", out }, "RAVLUND.vst3 is not installed: there is nothing at " + scratch.path (".vst3/RAVLUND.vst3"),
          { "HOME=" + scratch.folder.getFullPathName() } },
        { "not a plug-in", { good, "-o", out, "--plugin", scratch.path ("Fake.vst3") }, "is not a VST3 plug-in" },
        { "unknown program", { good, "-o", out, "--program", "Gruvot" },
          "unknown program \"Gruvot\"; did you mean Gruvort? ravlund-render --list-programs lists all 40\n" },
        { "program out of range", { good, "-o", out, "--program", "40" }, "unknown program 40: the indices run from 0 to 39" },
        { "no prefix matching", { good, "-o", out, "--program", "Ventil" }, "unknown program \"Ventil\"; ravlund-render --list-programs" },
        { "unknown parameter", { good, "-o", out, "--set", "lengt=45" },
          "unknown parameter \"lengt\"; did you mean lengd? ravlund-render --list-parameters lists them\n" },
        { "nothing near", { good, "-o", out, "--set", "volym=3" }, "unknown parameter \"volym\"; ravlund-render --list-parameters lists them\n" },
        { "unreadable value", { good, "-o", out, "--set", "lengd=long" }, "lengd takes a number from 5 to 85 ms (or in ms or s), not \"long\"" },
        { "value out of range", { good, "-o", out, "--set", "lengd=100" }, "lengd takes a number from 5 to 85 ms (or in ms or s), not \"100\"" },
        { "out of range in seconds", { good, "-o", out, "--set", "length=0.1s" }, "lengd takes a number from 5 to 85 ms" },
        { "wrong unit", { good, "-o", out, "--set", "diameter=300 ms" }, "diameter takes a number from 150 to 600 Hz (or in Hz or kHz)" },
        { "two signs", { good, "-o", out, "--set", "niva=+-3" }, "niva takes a number from -24 to 6 dB, not \"+-3\"" },
        { "unknown choice", { good, "-o", out, "--set", "synk=1/5" }, "synk takes one of FRI (FREE), 1/32, 1/16, 1/8, 1/4, not \"1/5\"" },
        { "unknown option", { good, "--loud" }, "unknown option --loud" },
        { "bad block size", { good, "--block", "0" }, "--block takes a number from 1 to 65536" },
        { "bit depth", { good, "-o", out, "--bits", "8" }, "--bits takes 16, 24 or 32, not \"8\" (-b is the block size)" },
        { "float FLAC", { good, "-o", scratch.path ("out.flac"), "--bits", "32" }, "FLAC holds 16 or 24-bit integers" },
        { "dry not audio", { good, "-o", out, "--dry", scratch.path ("dry.mp3") }, "the dry signal is written as WAV or FLAC" },
        { "standard input", { "-", "-o", out }, "- (standard input or output) is not supported" },
        { "standard output", { good, "-o", "-" }, "- (standard input or output) is not supported" },
        { "lists alone", { "--list-programs", "-p", "3" }, "--list-programs and --list-parameters only list" },
    };

    // Every row is compared with this listing, so an output created and left behind by any row is
    // caught.
    const auto before = scratch.listing();

    for (const auto& row : rows)
    {
        auto args = row.args;
        // The built bundle is added unless the row names its own or sets an environment. The
        // default-bundle row must make the tool search HOME.
        if (! args.contains ("--plugin") && row.environment.isEmpty())
            args.addArray ({ "--plugin", bundle });

        const auto result = runTool (args, row.environment);
        // Only a non-zero exit is required, not a particular code.
        EXPECT_NE (result.exitCode, 0) << row.what;
        EXPECT_TRUE (result.output.startsWith ("ravlund-render: ")) << row.what << ": " << result.output;
        // After trailing whitespace is trimmed, no newline may remain, so the refusal is exactly
        // one line.
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << row.what << ", one line: " << result.output;
        // The row's message must appear in that line.
        EXPECT_TRUE (result.output.contains (row.message)) << row.what << ": " << result.output;
        // The folder must still hold exactly what it held before.
        EXPECT_EQ (scratch.listing(), before) << row.what;
    }
}

// The editor must be drawable in both languages without writing the user's settings.
TEST (RenderTool, EditorPngInEitherLanguageLeavesTheSharedSettingAlone)
{
    Scratch scratch;
    // HOME points into the scratch folder, so any settings written would land in scratch/.config,
    // which is checked at the end.
    const auto home = "HOME=" + scratch.folder.getFullPathName();

    for (const auto* language : { "sv", "en" })
    {
        // One picture per language.
        const auto png = scratch / ("editor-" + juce::String (language) + ".png");
        const auto result = runTool ({ "--plugin", bundle, "--editor-png", png.getFullPathName(), "--program", "Gruvort", "--language", language }, { home });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid()) << language;
        // Both pictures are 1000 × 640.
        EXPECT_EQ (image.getWidth(), 1000) << language;
        EXPECT_EQ (image.getHeight(), 640) << language;
    }

    const auto sv = juce::ImageFileFormat::loadFrom (scratch / "editor-sv.png");
    const auto en = juce::ImageFileFormat::loadFrom (scratch / "editor-en.png");
    // The sizes are equal (asserted above), so every pixel can be compared one to one.
    int differing = 0;
    for (int y = 0; y < sv.getHeight(); ++y)
        for (int x = 0; x < sv.getWidth(); ++x)
            differing += sv.getPixelAt (x, y) != en.getPixelAt (x, y) ? 1 : 0;
    // More than 100 differing pixels shows the language changed what was drawn.
    EXPECT_GT (differing, 100) << "the labels change with the language";

    // Nothing was written under the scratch home.
    EXPECT_FALSE ((scratch / ".config").exists()) << "the user's shared settings file is never written";
}

// Without --plugin the tool looks in ~/.vst3, then in ../lib/vst3 beside its
// own binary (where a package puts both), then in /usr/lib/vst3. A copy of the
// tool in a scratch usr/bin shows the order: an empty folder posing as the
// bundle in ~/.vst3 is taken (and refused) before the real one beside it.
TEST (RenderTool, FindsThePlugInInHomeThenBesideItself)
{
    // A copy of the tool runs from a scratch usr/bin so its neighbouring lib/vst3 can be built
    // here.
    Scratch scratch;
    const auto usrBin = scratch / "usr/bin";
    const auto copy = usrBin.getChildFile ("ravlund-render");
    ASSERT_TRUE (usrBin.createDirectory());
    // tool is the built binary. The copy must be executable to run.
    ASSERT_TRUE (tool.copyFileTo (copy));
    ASSERT_TRUE (copy.setExecutePermission (true));
    ASSERT_TRUE ((scratch / "usr/lib/vst3").createDirectory());
    // The real bundle, linked into scratch usr/lib/vst3: the ../lib/vst3 beside the copy's own
    // folder.
    ASSERT_TRUE (juce::File (bundle).createSymbolicLink (scratch / "usr/lib/vst3/RAVLUND.vst3", true));

    // A home with no .vst3 folder at all.
    ASSERT_TRUE ((scratch / "empty-home").createDirectory());
    // An empty folder named like the bundle, so the tool finds it first and refuses it.
    ASSERT_TRUE ((scratch / "stale-home/.vst3/RAVLUND.vst3").createDirectory());
    const auto emptyHome = "HOME=" + scratch.path ("empty-home");
    const auto staleHome = "HOME=" + scratch.path ("stale-home");

    struct Row
    {
        const char* what;
        juce::String home;
        juce::StringArray extra;
        juce::String failure; // empty: renders
        juce::String rendering; // the bundle it says it rendered through
    };

    // One row per search outcome.
    const Row rows[] = {
        { "nothing in ~/.vst3: the bundle beside the tool", emptyHome, {}, {}, scratch.path ("usr/lib/vst3/RAVLUND.vst3") },
        { "~/.vst3 comes first", staleHome, {}, scratch.path ("stale-home/.vst3/RAVLUND.vst3") + " is not a VST3 plug-in", {} },
        { "--plugin comes before both", staleHome, { "--plugin", bundle }, {}, juce::File (bundle).getFullPathName() },
    };

    for (const auto& row : rows)
    {
        // The output is deleted before each row, so a refused run cannot pass on a file left by
        // the previous one.
        const auto out = scratch / "out.wav";
        out.deleteFile();

        // /usr/bin/env sets HOME for this process only. A 1 s demo with no tail keeps each run
        // short.
        juce::StringArray command { "/usr/bin/env", row.home, copy.getFullPathName(), "--demo-seconds", "1", "--tail", "0", "-o", out.getFullPathName() };
        command.addArray (row.extra);

        juce::ChildProcess process;
        // Both stdout and stderr are captured, because the refusal and the bundle line are checked
        // in the same text.
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        // Up to two minutes per run.
        ASSERT_TRUE (process.waitForProcessToFinish (120000)) << row.what;

        if (row.failure.isEmpty())
        {
            EXPECT_EQ (process.getExitCode(), 0u) << row.what << ": " << output;
            EXPECT_GT (readWav (out).samples.getNumSamples(), 0) << row.what;
            // The full path ends with a newline, so a path that only begins the same way does not
            // match.
            EXPECT_TRUE (output.contains ("Plug-in: " + row.rendering + "\n")) << row.what << ": " << output;
        }
        else
        {
            // A refused bundle exits with a non-zero code.
            EXPECT_NE (process.getExitCode(), 0u) << row.what;
            EXPECT_TRUE (output.contains (row.failure)) << row.what << ": " << output;
            // A refused bundle leaves no output file.
            EXPECT_FALSE (out.exists()) << row.what;
        }
    }
}

namespace
{
// What sox says on stderr about a file while reading its header: nothing,
// for a file every reader takes. (libsndfile would only log it internally.)
juce::String soxComplaints (const juce::File& file)
{
    // If sox exits with an error, "|| echo" adds a line, so a failure that prints nothing still
    // returns non-empty text.
    juce::ChildProcess sox;
    if (! sox.start (juce::StringArray { "/bin/sh", "-c", "sox --i \"$0\" 2>&1 >/dev/null || echo \"sox failed on $0\"", file.getFullPathName() }))
        return "could not start sox";
    const auto said = sox.readAllProcessOutput();
    // The output is already read; this waits up to 20 s for sox to exit and ignores the result.
    sox.waitForProcessToFinish (20000);
    return said;
}

// What a file says about itself: its stored depth, float or integer, and its format name, along
// with the samples.
struct Decoded
{
    juce::AudioBuffer<float> samples;
    unsigned int bits = 0;
    bool floating = false;
    juce::String format;
};

// Reads any format JUCE's basic set covers, so FLAC can be checked next to WAV.
Decoded readAny (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Decoded d;
    // A file no reader takes gives 0 bits, no samples and an empty format name.
    if (reader == nullptr)
        return d;
    d.bits = reader->bitsPerSample;
    d.floating = reader->usesFloatingPointData;
    // The reader's own name for the format, compared with the table's "WAV file" or "FLAC file".
    d.format = reader->getFormatName();
    // The buffer is sized to the file's own channel and frame counts before the single read.
    d.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&d.samples, 0, d.samples.getNumSamples(), 0, true, true);
    return d;
}

// The render's one line that starts with `label`.
juce::String lineOf (const juce::String& output, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (label))
            return line;
    return {};
}
} // namespace

// Names ignore case and the Swedish accents (composed or not), parameters go
// by ID, Swedish or English name, values carry a sign and the units their
// parameter suggests, and a parameter given twice keeps the last value.
TEST (RenderTool, NamesAndValuesAreTakenAsUsersTypeThem)
{
    // The output file is overwritten by each row.
    Scratch scratch;

    // UTF-8 throughout: the names carry å, ä, ö.
    struct Row
    {
        std::vector<const char*> args;
        const char* chosen; // what the summary says was rendered
    };

    // The last row gives blandning twice; its expected summary shows the later value, 0, was used.
    const Row rows[] = {
        { { "-p", "gruvort" }, "(Gruvort)" },
        { { "-p", "Ventilror" }, "(Ventilr\xc3\xb6r)" },
        { { "-p", "VENTILR\xc3\x96R" }, "(Ventilr\xc3\xb6r)" },
        { { "-p", "Ventilro\xcc\x88r" }, "(Ventilr\xc3\xb6r)" }, // o and a combining diaeresis
        { { "-p", "14" }, "(Gruvort)" },
        { { "-s", "mix=0.5" }, "blandning 50 %" },
        { { "-s", "MIX=40%" }, "blandning 40 %" },
        { { "-s", "L\xc3\xa4ngd=45" }, "lengd 45 ms" },
        { { "-s", "length=0.045s" }, "lengd 45 ms" },
        { { "-s", "langd=45ms" }, "lengd 45 ms" },
        { { "-s", "diameter=0.3kHz" }, "diameter 300 Hz" },
        { { "-s", "niva=+3" }, "niva 3.0 dB" },
        { { "-s", "level=-3dB" }, "niva -3.0 dB" },
        { { "-s", "synk=free" }, "synk FRI" },
        { { "-s", "intake sync=1/8" }, "synk 1/8" },
        { { "-s", "Condensation=25%" }, "kondens 25 %" },
        { { "-s", "blandning=1", "-s", "blandning=0" }, "blandning 0 %)" },
    };

    for (const auto& row : rows)
    {
        juce::StringArray args;
        // fromUTF8 turns the escaped bytes into characters before they are passed to the tool.
        for (const auto* arg : row.args)
            args.add (juce::String::fromUTF8 (arg));
        // Built before the fixed options are appended, so failure messages show only the row's own
        // arguments.
        const auto what = args.joinIntoString (" ");
        args.addArray ({ "--plugin", bundle, "--demo-seconds", "1", "--tail", "0", "-o", scratch.path ("out.wav") });
        const auto result = runTool (args);
        ASSERT_EQ (result.exitCode, 0) << what << ": " << result.output;
        // The summary line starting "Wet: " lists the program and the settings the render used.
        const auto summary = lineOf (result.output, "Wet: ");
        EXPECT_TRUE (summary.contains (juce::String::fromUTF8 (row.chosen))) << what << ": " << result.output;
        // The first and last positions are equal when blandning is named once (or not at all), so
        // a setting given twice must not be listed twice.
        EXPECT_EQ (summary.indexOf ("blandning"), summary.lastIndexOf ("blandning")) << what << ", reported once: " << summary;
    }
}

// The lists come from the plug-in, the English names from the editor's own
// word list; --version needs no plug-in at all.
TEST (RenderTool, ListsProgramsParametersAndItsVersion)
{
    // The program list, from the built bundle.
    const auto programs = runTool ({ "--plugin", bundle, "--list-programs" });
    ASSERT_EQ (programs.exitCode, 0) << programs.output;
    const auto programLines = juce::StringArray::fromLines (programs.output.trimEnd());
    // One line per program.
    ASSERT_EQ (programLines.size(), 40) << programs.output;
    // Row 0 is compared whole, including the spacing between its columns.
    EXPECT_EQ (programLines[0], juce::String::fromUTF8 (" 0  Ventilr\xc3\xb6r           R\xc3\x96R (PIPE)"));
    EXPECT_TRUE (programLines[14].startsWith ("14  Gruvort ")) << programLines[14];
    EXPECT_TRUE (programLines[39].startsWith ("39  ")) << programLines[39];

    const auto parameters = runTool ({ "--plugin", bundle, "--list-parameters" });
    ASSERT_EQ (parameters.exitCode, 0) << parameters.output;
    auto lines = juce::StringArray::fromLines (parameters.output.trimEnd());
    // A heading plus eleven parameters.
    ASSERT_EQ (lines.size(), 12) << parameters.output;
    // The remaining lines are compared in order with the table below.
    lines.remove (0); // the heading

    // ID, Swedish, English, range, value without --program (program 0's).
    const std::array<std::array<const char*, 4>, 11> expected { {
        { "lengd", "L\xc3\xa4ngd", "5 to 85 ms", "9 ms" },
        { "diameter", "Diameter", "150 to 600 Hz", "480 Hz" },
        { "kondens", "Kondens", "0 to 100 %", "25 %" },
        { "vakuum", "Vakuum", "0 to 100 %", "60 %" },
        { "insug", "Insug", "10 to 500 ms", "90 ms" },
        { "synk", "Insug synk", "FRI (FREE), 1/32, 1/16, 1/8, 1/4", "1/16" },
        { "sirap", "Sirap", "0 to 40 ms", "6.0 ms" },
        { "rost", "Rost", "0 to 100 %", "20 %" },
        { "skarv", "Skarv", "0 to 100 %", "60 %" },
        { "blandning", "Blandning", "0 to 100 %", "35 %" },
        { "niva", "Niv\xc3\xa5", "-24 to 6 dB", "0.0 dB" },
    } };

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        juce::StringArray cells;
        // Each run of two spaces becomes a tab, so cells with single spaces inside, such as "5 to
        // 85 ms" or "Insug synk", stay whole. A wider gap leaves extra tabs or spaces that
        // trimming and removing empties clear away.
        cells.addTokens (lines[static_cast<int> (i)].replace ("  ", "\t"), "\t", {});
        cells.trim();
        cells.removeEmptyStrings();
        // Five cells per row: ID, Swedish name, English name, range and value.
        ASSERT_EQ (cells.size(), 5) << lines[static_cast<int> (i)];

        const auto swedish = juce::String::fromUTF8 (expected[i][1]);
        auto english = swedish; // a name the word list leaves alone reads the same
        // The English name is looked up in the editor's word list, and the first entry with the
        // same Swedish text wins.
        for (const auto& pair : sprak::kOrdlista)
            if (juce::String::fromUTF8 (pair.sv) == swedish)
            {
                english = juce::String::fromUTF8 (pair.en);
                break;
            }

        // Each of the five cells is then compared in turn.
        EXPECT_EQ (cells[0], expected[i][0]);
        EXPECT_EQ (cells[1], swedish);
        EXPECT_EQ (cells[2], english) << "the editor's word for " << swedish;
        EXPECT_EQ (cells[3], juce::String::fromUTF8 (expected[i][2])) << expected[i][0];
        EXPECT_EQ (cells[4], expected[i][3]) << expected[i][0];
    }

    // The bundle path does not exist, so this passes only if --version prints without loading
    // anything.
    const auto version = runTool ({ "--plugin", "/nonexistent/RAVLUND.vst3", "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The whole output must be exactly the name, the version and a newline.
    EXPECT_EQ (version.output, "ravlund-render 1.2.1\n");

    // The help names "Längd" as the lists do: UTF-8, once.
    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    // The help's list of parameter names must include this exact group.
    EXPECT_TRUE (help.output.contains (juce::String::fromUTF8 ("(lengd, L\xc3\xa4ngd, length; mix)"))) << help.output;
    EXPECT_FALSE (help.output.contains (juce::String::fromUTF8 ("\xc3\x83"))) << "encoded twice";
}

// The group column comes from the tool's own program table, so beside
// another build's programs it would name the wrong groups: it is shown only
// when the bundle's programs are the table's. That other build here is a copy
// of the bundle with one program renamed in its binary.
TEST (RenderTool, ListsGroupsOnlyBesideTheProgramsOfItsOwnTable)
{
    // The altered copy is made in the scratch folder.
    Scratch scratch;
    const auto other = scratch / "RAVLUND.vst3";
    ASSERT_TRUE (juce::File (bundle).copyDirectoryTo (other));
    // The copied bundle must hold exactly one shared object, the binary to be altered.
    const auto binaries = other.findChildFiles (juce::File::findFiles, true, "*.so");
    ASSERT_EQ (binaries.size(), 1);

    juce::MemoryBlock code;
    ASSERT_TRUE (binaries[0].loadFileAsData (code));
    // With NUL bytes on both sides, only the name stored as a whole string matches, not text that
    // contains it. Both strings are the same length, so no other offset in the binary moves.
    const std::string from ("\0Gruvort\0", 9), to ("\0Gruvurt\0", 9);
    std::string bytes (static_cast<const char*> (code.getData()), code.getSize());
    int renamed = 0;
    // Each search resumes after the text just replaced, and renamed counts the replacements.
    for (auto at = bytes.find (from); at != std::string::npos; at = bytes.find (from, at + to.size()), ++renamed)
        bytes.replace (at, from.size(), to);
    ASSERT_GT (renamed, 0) << "no program name found in " << binaries[0].getFullPathName();
    // The altered bytes replace the copy's binary.
    ASSERT_TRUE (binaries[0].replaceWithData (bytes.data(), bytes.size()));

    // The same two-space split as the parameter list, giving one cell per column.
    const auto cellsOf = [] (const juce::String& line)
    {
        juce::StringArray cells;
        cells.addTokens (line.replace ("  ", "\t"), "\t", {});
        cells.trim();
        cells.removeEmptyStrings();
        return cells;
    };

    // The built bundle's list has three columns; the altered copy's has two.
    const struct
    {
        juce::String plugin;
        const char* program14;
        int columns; // index, name and, for the table's programs, group
    } rows[] = { { bundle, "Gruvort", 3 }, { other.getFullPathName(), "Gruvurt", 2 } };

    for (const auto& row : rows)
    {
        // Each failure below names the bundle it came from.
        SCOPED_TRACE (row.plugin);
        const auto programs = runTool ({ "--plugin", row.plugin, "--list-programs" });
        ASSERT_EQ (programs.exitCode, 0) << programs.output;
        const auto lines = juce::StringArray::fromLines (programs.output.trimEnd());
        ASSERT_EQ (lines.size(), 40) << programs.output;
        EXPECT_EQ (cellsOf (lines[14]).joinIntoString ("|"), juce::String ("14|") + row.program14 + (row.columns == 3 ? "|SCHAKT (SHAFT)" : ""));
        juce::StringArray otherwise;
        // Every one of the 40 lines must have the row's column count. One renamed program drops
        // the group column from the whole list, not just its own line.
        for (const auto& line : lines)
            if (cellsOf (line).size() != row.columns)
                otherwise.add (line);
        EXPECT_TRUE (otherwise.isEmpty()) << "not " << row.columns << " columns:\n" << otherwise.joinIntoString ("\n");
    }
}

// Every output format read back, and taken by sox without a word; integers
// rounded with dither (no truncation's half-step bias) and still the same
// file twice; -q leaves the terminal quiet.
TEST (RenderTool, WritesWavAndFlacAtEachDepthThatSoxTakesWithoutAWarning)
{
    // All outputs are written into the scratch folder.
    Scratch scratch;
    // 1 s of demo plus a 0.5 s tail, at 48 kHz.
    const juce::StringArray common { "--plugin", bundle, "--demo-seconds", "1", "--tail", "0.5", "-p", "Gruvort" };

    auto referenceArgs = common;
    // The float render that every other depth is compared against. The demo input is also written,
    // for the sox check at the end.
    referenceArgs.addArray ({ "-o", scratch.path ("reference.wav"), "--dry", scratch.path ("dry.wav") });
    // This stops the test if the reference render fails.
    ASSERT_EQ (runTool (referenceArgs).exitCode, 0);
    const auto reference = readWav (scratch / "reference.wav");
    // 72000 = 1.5 s at 48 kHz.
    ASSERT_EQ (reference.samples.getNumSamples(), 72000);

    struct Row
    {
        const char* name;
        const char* bits; // nullptr: the default
        const char* format;
        unsigned int storedBits;
        bool floating;
    };

    // With no --bits, WAV is stored as 32-bit float and FLAC as 24-bit integers.
    const Row rows[] = {
        { "float.wav", nullptr, "WAV file", 32, true },
        { "float32.wav", "32", "WAV file", 32, true },
        { "int24.wav", "24", "WAV file", 24, false },
        { "int16.wav", "16", "WAV file", 16, false },
        { "default.flac", nullptr, "FLAC file", 24, false },
        { "int16.flac", "16", "FLAC file", 16, false },
    };

    for (const auto& row : rows)
    {
        // Each format is rendered twice under different names, so its dither must come out the
        // same on every run.
        for (const auto* take : { "", "again-" })
        {
            auto args = common;
            args.addArray ({ "-q", "-o", scratch.path (juce::String (take) + row.name) });
            if (row.bits != nullptr)
                args.addArray ({ "--bits", row.bits });
            const auto result = runTool (args);
            ASSERT_EQ (result.exitCode, 0) << row.name << ": " << result.output;
            // With -q a successful run prints nothing.
            EXPECT_EQ (result.output, "") << row.name << ": -q prints nothing";
        }

        const auto file = scratch / row.name;
        // The two takes must be byte-identical.
        EXPECT_TRUE (file.hasIdenticalContentTo (scratch / ("again-" + juce::String (row.name)))) << row.name << ": the same render twice";
        // sox must print nothing on stderr for the first take.
        EXPECT_EQ (soxComplaints (file), "") << row.name;

        // The first take is decoded, and its format, depth and float flag are checked against the
        // row.
        const auto decoded = readAny (file);
        EXPECT_EQ (decoded.format, row.format) << row.name;
        EXPECT_EQ (decoded.bits, row.storedBits) << row.name;
        EXPECT_EQ (decoded.floating, row.floating) << row.name;
        ASSERT_EQ (decoded.samples.getNumSamples(), reference.samples.getNumSamples()) << row.name;

        // Against the float render, in steps of the stored depth: rounding
        // and +-1 step of triangular dither stay within 1.5 steps, and the
        // error averages out (truncation would sit half a step low).
        const double step = row.floating ? 0.0 : std::ldexp (1.0, 1 - static_cast<int> (row.storedBits));
        double worst = 0.0, sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < reference.samples.getNumSamples(); ++i)
            {
                // The decoded sample minus the float reference. Its largest magnitude and its sum
                // are collected.
                const double error = decoded.samples.getSample (c, i) - reference.samples.getSample (c, i);
                worst = std::max (worst, std::abs (error));
                sum += error;
            }
        // The mean is taken over both channels and every frame.
        const double mean = sum / (2.0 * reference.samples.getNumSamples());

        if (row.floating)
            EXPECT_EQ (worst, 0.0) << row.name;
        else
        {
            EXPECT_LE (worst, 1.5 * step) << row.name;
            // Rounding alone would stay within half a step, so a worst error above that shows
            // dither was added.
            EXPECT_GT (worst, 0.5 * step) << row.name << ": dithered, not just rounded";
            // The mean error must be under 5 % of a step.
            EXPECT_LT (std::abs (mean), 0.05 * step) << row.name << ": rounded, not truncated";
        }
    }

    // The demo input written alongside the reference must pass the same sox check.
    EXPECT_EQ (soxComplaints (scratch / "dry.wav"), "");
}

// A file whose data stops before its header says renders what is there,
// with one warning naming both lengths, and nothing made up after the break.
TEST (RenderTool, ACutShortInputRendersWhatIsThereAndSaysSo)
{
    // Both WAV and AIFF headers announce a length longer than the data that follows.
    Scratch scratch;

    // Each extension is tested the same way.
    for (const juce::String extension : { "wav", "aiff" })
    {
        const auto whole = scratch / ("whole." + extension);
        {
            auto stream = std::make_unique<juce::FileOutputStream> (whole);
            std::unique_ptr<juce::AudioFormat> format;
            if (extension == "wav")
                format = std::make_unique<juce::WavAudioFormat>();
            else
                format = std::make_unique<juce::AiffAudioFormat>();
            // 16-bit stereo at 48 kHz, so each frame takes 4 bytes.
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            // 2 s of tone, 96000 frames, which is the length the header announces.
            const auto signal = tone (2, 96000, 48000.0);
            writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
        }

        // The header and 480 frames of the 96000 it announces.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        // 96000 frames × 4 bytes = 384000 bytes of audio.
        const auto audioBytes = 96000 * 4;
        const auto cut = scratch / ("cut." + extension);
        // The file size minus all the audio plus 480 × 4 = 1920 bytes keeps the header and the
        // first 480 frames. This relies on the audio data being the last thing in the written
        // file.
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - static_cast<std::size_t> (audioBytes) + 480 * 4));

        // A 0.1 s tail is 4800 frames at 48 kHz.
        const auto result = runTool ({ "--plugin", bundle, "--tail", "0.1", cut.getFullPathName(), "-o", scratch.path ("out.wav") });
        // The render still succeeds.
        ASSERT_EQ (result.exitCode, 0) << extension << ": " << result.output;
        // 480 frames at 48 kHz is 0.01 s and 96000 frames is 2.00 s. The whole warning line,
        // newline included, is matched.
        EXPECT_TRUE (result.output.contains ("ravlund-render: warning: " + cut.getFullPathName()
                                             + " ends after 0.01 s (480 frames) though its header says 2.00 s (96000 frames); rendering what is there\n"))
            << extension << ": " << result.output;
        // The output is the 480 frames that are there plus the 4800-frame tail, with nothing for
        // the missing part.
        EXPECT_EQ (readWav (scratch / "out.wav").samples.getNumSamples(), 480 + 4800) << extension;
    }
}

// docs/ravlund.png against the editor drawn afresh, the way make screenshot
// draws it: the editor's own window on a private display, program 0, in
// English. Exactly, pixel for pixel: a stale picture differs in well under
// one pixel in a hundred. Text is drawn in the faces JUCE picks, which
// depend on the fonts installed, so another machine's picture may differ
// in every letter without anything being stale: the test then skips.
TEST (RenderTool, TheReadmePictureIsTheEditorAsItDrawsNow)
{
    // The faces docs/ravlund.png was drawn with (make screenshot prints them).
    const juce::String pictureFonts { "DejaVu Sans and DejaVu Sans Mono" };

    // The fresh picture goes into the scratch folder.
    Scratch scratch;
    const auto fresh = scratch / "ravlund.png";
    // HOME points into the scratch folder, so drawing leaves the real settings alone.
    const auto result = runTool ({ "--plugin", bundle, "--editor-png", fresh.getFullPathName(), "--program", "0", "--language", "en" },
                                 { "HOME=" + scratch.folder.getFullPathName() });
    // Stops here if the editor could not be drawn.
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The font names are taken from the tool's output, between ", fonts " and the next ")".
    const auto fonts = result.output.fromFirstOccurrenceOf (", fonts ", false, false).upToFirstOccurrenceOf (")", false, false);
    // Exact equality is required. Any other faces mean the two pictures cannot match, so the test
    // skips instead of failing.
    if (fonts != pictureFonts)
        GTEST_SKIP() << "docs/ravlund.png was drawn with " << pictureFonts << "; JUCE picks " << fonts
                     << " on this machine (it prefers other sans-serif families where they are installed), so the pictures cannot match";

    // The committed picture from the docs folder.
    const auto committed = juce::ImageFileFormat::loadFrom (juce::File (RAVLUND_DOCS_DIR).getChildFile ("ravlund.png"));
    const auto now = juce::ImageFileFormat::loadFrom (fresh);
    ASSERT_TRUE (committed.isValid());
    ASSERT_TRUE (now.isValid());
    // Equal bounds come first, so the pixel loop never reads outside either image.
    ASSERT_EQ (committed.getBounds(), now.getBounds());

    // Counts the pixels whose colours differ.
    int differing = 0;
    for (int y = 0; y < now.getHeight(); ++y)
        for (int x = 0; x < now.getWidth(); ++x)
            differing += committed.getPixelAt (x, y).getARGB() != now.getPixelAt (x, y).getARGB() ? 1 : 0;

    EXPECT_EQ (differing, 0) << differing << " of " << now.getWidth() * now.getHeight()
                             << " pixels differ: run make screenshot and commit docs/ravlund.png";
}

// The README's examples, run as written and in order, in a scratch folder.
// The README puts ravlund-render on the PATH through make's copy in
// ~/.local/bin; here the build's own tool comes first on the PATH, and a
// scratch home holds the built bundle as ~/.vst3/RAVLUND.vst3.
TEST (RenderTool, TheReadmeExamplesRunAsWritten)
{
    // The README sits next to the docs folder.
    const auto readme = juce::File (RAVLUND_DOCS_DIR).getSiblingFile ("README.md").loadFileAsString();
    // Only text after this heading is considered.
    const auto section = readme.fromFirstOccurrenceOf ("\n## Trying it without a DAW", false, false);
    // The first sh code block there, up to its closing fence.
    const auto block = section.fromFirstOccurrenceOf ("```sh\n", false, false).upToFirstOccurrenceOf ("```", false, false);
    juce::StringArray examples;
    // Each non-empty line is run as its own command; blank lines are dropped.
    for (const auto& line : juce::StringArray::fromLines (block))
        if (line.trim().isNotEmpty())
            examples.add (line);
    // At least five examples must be found.
    ASSERT_GE (examples.size(), 5) << "the README's first sh block under \"Trying it without a DAW\"";
    // The first example must create the take.wav the later examples use.
    EXPECT_TRUE (examples[0].startsWith ("ravlund-render --dry take.wav")) << "the first example makes the input the others use";

    Scratch scratch;
    const auto home = scratch / "home";
    const auto work = scratch / "work";
    // The scratch home gets a .vst3 folder for the bundle link.
    ASSERT_TRUE (home.getChildFile (".vst3").createDirectory());
    ASSERT_TRUE (work.createDirectory());
    // A link to the built bundle, found by the tool's default search through HOME.
    ASSERT_TRUE (juce::File (bundle).createSymbolicLink (home.getChildFile (".vst3/RAVLUND.vst3"), true));

    // The build's tool folder goes first on the PATH, so "ravlund-render" resolves to it. Without
    // a PATH in the environment, "/usr/bin:/bin" is used.
    const auto path = tool.getParentDirectory().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");

    // Every example runs in the same work folder in README order, so files made by earlier
    // examples are there for later ones.
    for (const auto& example : examples)
    {
        juce::ChildProcess shell;
        // The work folder is passed as $0 and entered first, so each example's relative paths land
        // there.
        ASSERT_TRUE (shell.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(), "PATH=" + path, "/bin/sh", "-c",
                                                      "cd \"$0\" && " + example, work.getFullPathName() },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = shell.readAllProcessOutput();
        // Up to five minutes per example.
        ASSERT_TRUE (shell.waitForProcessToFinish (300000)) << example;
        // Each example must exit with code 0.
        EXPECT_EQ (shell.getExitCode(), 0u) << example << "\n" << output;
    }

    // The first example's input file exists at the end.
    EXPECT_TRUE (work.getChildFile ("take.wav").existsAsFile());
}
