// The LV2 bundle and the standalone application, as built from the same code
// as the VST3.

#include <juce_core/juce_core.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{

// The symbols of the ports the bundle's plug-in Turtle declares, in order,
// and whether it declares anything as an LV2 property as well.
juce::StringArray lv2PortSymbols (const juce::File& bundle, bool& hasProperties)
{
    juce::StringArray symbols;
    juce::StringArray lines;
    lines.addLines (bundle.getChildFile ("dsp.ttl").loadFileAsString());

    hasProperties = false;
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("lv2:symbol \"") && line.startsWith ("\t\t"))
            symbols.add (trimmed.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        if (trimmed.contains ("lv2:Parameter") || trimmed.startsWith ("patch:writable") || trimmed.startsWith ("patch:readable"))
            hasProperties = true;
    }

    return symbols;
}

struct Run
{
    int exitCode;
    juce::String output;
};

Run run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command.joinIntoString (" ") };

    // Waited for first: a program that ignores its command line and runs
    // on would otherwise keep the output open for ever.
    if (! process.waitForProcessToFinish (20000))
    {
        process.kill();
        return { -1, "did not finish: " + process.readAllProcessOutput() };
    }

    return { static_cast<int> (process.getExitCode()), process.readAllProcessOutput() };
}
} // namespace

TEST (Lv2Bundle, ManifestBinaryAndTheElevenParametersAsControlPorts)
{
    const juce::File bundle { RAVLUND_LV2_BUNDLE };
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    ASSERT_TRUE (manifest.existsAsFile()) << manifest.getFullPathName();

    const auto text = manifest.loadFileAsString();
    EXPECT_TRUE (text.contains ("<urn:vandrofon:ravlund>\n\ta lv2:Plugin , lv2:ReverbPlugin ;")) << text;

    const auto binary = bundle.getChildFile (text.fromFirstOccurrenceOf ("lv2:binary <", false, false).upToFirstOccurrenceOf (">", false, false));
    ASSERT_TRUE (binary.existsAsFile()) << binary.getFullPathName();

    // Every parameter is a port, after the ports earlier versions had, and
    // nothing else: a host that knows LV2 properties too shows each once.
    bool hasProperties = true;
    const auto symbols = lv2PortSymbols (bundle, hasProperties);
    EXPECT_EQ (symbols, juce::StringArray ({ "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out",
                                             "latency", "freeWheeling", "enabled", "lengd", "diameter", "kondens",
                                             "vakuum", "insug", "synk", "sirap", "rost", "skarv", "blandning", "niva" }));
    EXPECT_FALSE (hasProperties);

    // The binary loads and describes the same plug-in.
    using DescriptorFunction = const LV2_Descriptor* (*) (std::uint32_t);

    void* library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();

    const auto descriptor = reinterpret_cast<DescriptorFunction> (dlsym (library, "lv2_descriptor"));
    ASSERT_NE (descriptor, nullptr);
    ASSERT_NE (descriptor (0), nullptr);
    EXPECT_STREQ (descriptor (0)->URI, "urn:vandrofon:ravlund");
    EXPECT_EQ (descriptor (1), nullptr);
}

TEST (Standalone, AnswersItsCommandLineWithoutDisplayOrSoundCard)
{
    struct Row
    {
        const char* argument;
        int exitCode;
        const char* expected;
    };

    const Row rows[] = {
        { "--help", 0, "Usage: RAVLUND" },
        { "--version", 0, "RAVLUND 1.2.1" },
        { "--bogus", 2, "RAVLUND: unknown option --bogus (RAVLUND --help lists the options)\n" },
        { "session.wav", 2, "RAVLUND: takes no arguments, not session.wav" },
    };

    for (const auto& row : rows)
    {
        const auto result = run ({ "/usr/bin/env", "-u", "DISPLAY", RAVLUND_STANDALONE, row.argument });
        EXPECT_EQ (result.exitCode, row.exitCode) << row.argument << ": " << result.output;
        EXPECT_TRUE (result.output.contains (row.expected)) << row.argument << ": " << result.output;
        if (row.exitCode != 0)
        {
            EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << result.output;
        }
    }
}
