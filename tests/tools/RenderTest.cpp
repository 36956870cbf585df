// ravlund-render run as a program against the built RAVLUND.vst3: what it
// renders, the editor it captures, and how it refuses bad input. Every file
// goes into a scratch folder that is removed afterwards.

#include "processor/dsp/Filters.h"
#include "support/ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
const juce::String bundle { RAVLUND_VST3_BUNDLE };

using testsupport::Scratch;
using testsupport::runTool;
using testsupport::tool;

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

Audio readWav (const juce::File& file)
{
    Audio audio;
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return audio;

    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return audio;

    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    return audio;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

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
    const float a = std::abs (x);
    if (a <= 0.9f)
        return x;
    return std::copysign (std::min (0.9f + 0.1f * std::tanh ((a - 0.9f) / 0.1f), 0.99999994f), x);
}

// The plug-in fully dry: each side's high band from the 150 Hz split (two
// Butterworth sections in series) plus the mono low band, at unity level.
juce::AudioBuffer<float> crossoverRecombined (const juce::AudioBuffer<float>& in, double sampleRate, int length)
{
    const auto fs = static_cast<float> (sampleRate);
    std::array<ravlund::Svf, 2> low, highL, highR;
    for (auto* stages : { &low, &highL, &highR })
        for (auto& stage : *stages)
            stage.setup (std::min (150.0f, 0.45f * fs), 1.4142135f, fs);

    juce::AudioBuffer<float> out (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float l = i < in.getNumSamples() ? in.getSample (0, i) : 0.0f;
        const float r = i < in.getNumSamples() ? in.getSample (1, i) : 0.0f;
        const float lowBand = low[1].tick (low[0].tick ((l + r) * 0.5f).low).low;
        out.setSample (0, i, limit (highL[1].tick (highL[0].tick (l).high).high + lowBand));
        out.setSample (1, i, limit (highR[1].tick (highR[0].tick (r).high).high + lowBand));
    }
    return out;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int length)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

TEST (RenderTool, FullyDryTheDemoComesBackCrossoverRecombined)
{
    Scratch scratch;
    const auto result = runTool ({ "--plugin", bundle, "--dry", scratch.path ("dry.wav"), "-o", scratch.path ("wet.wav"), "--set", "blandning=0" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto dry = readWav (scratch / "dry.wav");
    const auto wet = readWav (scratch / "wet.wav");
    ASSERT_EQ (dry.samples.getNumChannels(), 2);
    ASSERT_EQ (wet.samples.getNumChannels(), 2);
    EXPECT_EQ (wet.sampleRate, 48000.0);
    EXPECT_EQ (dry.samples.getNumSamples(), 8 * 48000);
    ASSERT_EQ (wet.samples.getNumSamples(), dry.samples.getNumSamples() + 4 * 48000);

    const auto expected = crossoverRecombined (dry.samples, dry.sampleRate, wet.samples.getNumSamples());
    EXPECT_LT (largestDifference (wet.samples, expected, wet.samples.getNumSamples()), 1.0e-6f);

    // Not the input passed through: the split changes the waveform.
    EXPECT_GT (largestDifference (wet.samples, dry.samples, dry.samples.getNumSamples()), 1.0e-3f);
}

TEST (RenderTool, AProgramRendersFiniteBelowFullScaleWithTheTail)
{
    Scratch scratch;
    const auto result = runTool ({ "--plugin", bundle, "--program", "Gruvort", "--dry", scratch.path ("dry.wav"), "-o", scratch.path ("wet.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Gruvort")) << result.output;
    EXPECT_TRUE (result.output.contains ("dBFS")) << result.output;
    EXPECT_TRUE (result.output.contains ("x realtime")) << result.output;

    const auto dry = readWav (scratch / "dry.wav");
    const auto wet = readWav (scratch / "wet.wav");
    const int inputLength = dry.samples.getNumSamples();
    ASSERT_EQ (wet.samples.getNumSamples(), inputLength + 4 * 48000) << "the plug-in reports a 4 s tail";

    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < wet.samples.getNumSamples(); ++i)
            finite = finite && std::isfinite (wet.samples.getSample (c, i));
    EXPECT_TRUE (finite);
    EXPECT_LT (wet.samples.getMagnitude (0, wet.samples.getNumSamples()), 1.0f);

    // From 0.1 s after the input the dry path alone is silent; the room still rings.
    const int from = inputLength + 4800;
    const auto dryPath = crossoverRecombined (dry.samples, dry.sampleRate, wet.samples.getNumSamples());
    EXPECT_LT (dryPath.getRMSLevel (0, from, 19200), 1.0e-7f);
    EXPECT_GT (wet.samples.getRMSLevel (0, from, 19200), 1.0e-6f) << "the tunnel rings on after the input";
}

TEST (RenderTool, TheSameRenderTwiceIsBitIdentical)
{
    Scratch scratch;
    const juce::StringArray settings { "--plugin", bundle, "--program", "21", "--set", "synk=1/8", "--set", "lengd=45", "--tempo", "97" };

    for (const auto* name : { "first.wav", "second.wav" })
    {
        auto args = settings;
        args.addArray ({ "-o", scratch.path (name) });
        const auto result = runTool (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("Returpuff, synk 1/8, lengd 45 ms")) << result.output;
    }

    EXPECT_TRUE ((scratch / "first.wav").hasIdenticalContentTo (scratch / "second.wav"));
}

TEST (RenderTool, AFileRendersAtItsOwnRateBesideItAndStaysAsItWas)
{
    Scratch scratch;
    const auto input = scratch / "mono take.wav";
    writeWav (input, tone (1, 44100, 44100.0), 44100.0, 16);
    juce::MemoryBlock before, after;
    input.loadFileAsData (before);

    const auto result = runTool ({ "--plugin", bundle, "--tail", "0.5", input.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto wet = readWav (scratch / "mono take-ravlund.wav");
    EXPECT_EQ (wet.sampleRate, 44100.0);
    EXPECT_EQ (wet.samples.getNumChannels(), 2);
    EXPECT_EQ (wet.samples.getNumSamples(), 44100 + 22050);
    EXPECT_GT (wet.samples.getRMSLevel (1, 0, 44100), 0.01f) << "a mono input feeds both sides";
    input.loadFileAsData (after);
    EXPECT_EQ (after, before);
}

TEST (RenderTool, BadInputIsOneClearMessageAndLeavesNothingBehind)
{
    Scratch scratch;
    writeWav (scratch / "good.wav", tone (2, 4410, 44100.0), 44100.0, 24);
    (scratch / "notes.wav").replaceWithText ("not audio");
    (scratch / "empty.wav").create();
    (scratch / "folder.wav").createDirectory();
    (scratch / "Fake.vst3").createDirectory();

    const auto good = scratch.path ("good.wav");
    const auto out = scratch.path ("out.wav");

    struct Row
    {
        const char* what;
        juce::StringArray args;
        juce::String message;
        juce::StringArray environment = {};
    };

    const Row rows[] = {
        { "missing input", { scratch.path ("missing.wav"), "-o", out }, "missing.wav does not exist" },
        { "not audio", { scratch.path ("notes.wav"), "-o", out }, "is not a WAV, AIFF or FLAC file" },
        { "empty file", { scratch.path ("empty.wav"), "-o", out }, "empty.wav is empty" },
        { "folder as input", { scratch.path ("folder.wav"), "-o", out }, "is a folder, not an audio file" },
        { "output folder missing", { good, "-o", scratch.path ("nowhere/out.wav") }, "the folder " + scratch.path ("nowhere") + " does not exist" },
        { "output folder is a file", { good, "-o", scratch.path ("notes.wav/out.wav") }, "is not a folder" },
        { "output is the input", { good, "-o", good }, "would overwrite the input" },
        { "output not a WAV name", { good, "-o", scratch.path ("out.mp3") }, "give it a .wav name" },
        { "other sample rate", { good, "-o", out, "--rate", "48000" }, "is at 44100 Hz and renders at its own rate" },
        { "bundle missing", { good, "-o", out, "--plugin", scratch.path ("RAVLUND.vst3") }, "RAVLUND.vst3 is not installed" },
        { "default bundle missing", { good, "-o", out }, "RAVLUND.vst3 is not installed: there is nothing at " + scratch.path (".vst3/RAVLUND.vst3"),
          { "HOME=" + scratch.folder.getFullPathName() } },
        { "not a plug-in", { good, "-o", out, "--plugin", scratch.path ("Fake.vst3") }, "is not a VST3 plug-in" },
        { "unknown program", { good, "-o", out, "--program", "Gruvan" }, "unknown program \"Gruvan\"" },
        { "program out of range", { good, "-o", out, "--program", "40" }, "39  Kokpanna" },
        { "unknown parameter", { good, "-o", out, "--set", "langd=45" },
          "unknown parameter \"langd\"; the parameters are lengd, diameter, kondens, vakuum, insug, synk, sirap, rost, skarv, blandning, niva" },
        { "unreadable value", { good, "-o", out, "--set", "lengd=long" }, "lengd takes a number from 5 to 85 ms, not \"long\"" },
        { "value out of range", { good, "-o", out, "--set", "lengd=100" }, "lengd takes a number from 5 to 85 ms, not \"100\"" },
        { "wrong unit", { good, "-o", out, "--set", "diameter=300 ms" }, "diameter takes a number from 150 to 600 Hz" },
        { "unknown choice", { good, "-o", out, "--set", "synk=1/5" }, "synk takes one of FRI, 1/32, 1/16, 1/8, 1/4, not \"1/5\"" },
        { "unknown option", { good, "--loud" }, "unknown option --loud" },
        { "bad block size", { good, "--block", "0" }, "--block takes a number from 1 to 65536" },
    };

    const auto before = scratch.listing();

    for (const auto& row : rows)
    {
        auto args = row.args;
        if (! args.contains ("--plugin") && row.environment.isEmpty())
            args.addArray ({ "--plugin", bundle });

        const auto result = runTool (args, row.environment);
        EXPECT_NE (result.exitCode, 0) << row.what;
        EXPECT_TRUE (result.output.startsWith ("ravlund-render: ")) << row.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (row.message)) << row.what << ": " << result.output;
        EXPECT_EQ (scratch.listing(), before) << row.what;
    }
}

TEST (RenderTool, EditorPngInEitherLanguageLeavesTheSharedSettingAlone)
{
    Scratch scratch;
    const auto home = "HOME=" + scratch.folder.getFullPathName();

    for (const auto* language : { "sv", "en" })
    {
        const auto png = scratch / ("editor-" + juce::String (language) + ".png");
        const auto result = runTool ({ "--plugin", bundle, "--editor-png", png.getFullPathName(), "--program", "Gruvort", "--language", language }, { home });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid()) << language;
        EXPECT_EQ (image.getWidth(), 1000) << language;
        EXPECT_EQ (image.getHeight(), 640) << language;
    }

    const auto sv = juce::ImageFileFormat::loadFrom (scratch / "editor-sv.png");
    const auto en = juce::ImageFileFormat::loadFrom (scratch / "editor-en.png");
    int differing = 0;
    for (int y = 0; y < sv.getHeight(); ++y)
        for (int x = 0; x < sv.getWidth(); ++x)
            differing += sv.getPixelAt (x, y) != en.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100) << "the labels change with the language";

    EXPECT_FALSE ((scratch / ".config").exists()) << "the user's shared settings file is never written";
}

// Without --plugin the tool looks in ~/.vst3, then in ../lib/vst3 beside its
// own binary (where a package puts both), then in /usr/lib/vst3. A copy of the
// tool in a scratch usr/bin shows the order: an empty folder posing as the
// bundle in ~/.vst3 is taken (and refused) before the real one beside it.
TEST (RenderTool, FindsThePlugInInHomeThenBesideItself)
{
    Scratch scratch;
    const auto usrBin = scratch / "usr/bin";
    const auto copy = usrBin.getChildFile ("ravlund-render");
    ASSERT_TRUE (usrBin.createDirectory());
    ASSERT_TRUE (tool.copyFileTo (copy));
    ASSERT_TRUE (copy.setExecutePermission (true));
    ASSERT_TRUE ((scratch / "usr/lib/vst3").createDirectory());
    ASSERT_TRUE (juce::File (bundle).createSymbolicLink (scratch / "usr/lib/vst3/RAVLUND.vst3", true));

    ASSERT_TRUE ((scratch / "empty-home").createDirectory());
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

    const Row rows[] = {
        { "nothing in ~/.vst3: the bundle beside the tool", emptyHome, {}, {}, scratch.path ("usr/lib/vst3/RAVLUND.vst3") },
        { "~/.vst3 comes first", staleHome, {}, scratch.path ("stale-home/.vst3/RAVLUND.vst3") + " is not a VST3 plug-in", {} },
        { "--plugin comes before both", staleHome, { "--plugin", bundle }, {}, juce::File (bundle).getFullPathName() },
    };

    for (const auto& row : rows)
    {
        const auto out = scratch / "out.wav";
        out.deleteFile();

        juce::StringArray command { "/usr/bin/env", row.home, copy.getFullPathName(), "--demo-seconds", "1", "--tail", "0", "-o", out.getFullPathName() };
        command.addArray (row.extra);

        juce::ChildProcess process;
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (120000)) << row.what;

        if (row.failure.isEmpty())
        {
            EXPECT_EQ (process.getExitCode(), 0u) << row.what << ": " << output;
            EXPECT_GT (readWav (out).samples.getNumSamples(), 0) << row.what;
            EXPECT_TRUE (output.contains ("Plug-in: " + row.rendering + "\n")) << row.what << ": " << output;
        }
        else
        {
            EXPECT_NE (process.getExitCode(), 0u) << row.what;
            EXPECT_TRUE (output.contains (row.failure)) << row.what << ": " << output;
            EXPECT_FALSE (out.exists()) << row.what;
        }
    }
}
