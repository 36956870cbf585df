// ravlund-render's impulse responses, decay plots and program guide, run as a
// program against the built RAVLUND.vst3 (never an installed copy).

#include "support/ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <map>

using testsupport::Scratch;
using testsupport::runTool;

namespace
{
// Every run below passes this path as --plugin; the test never relies on the tool's own search for
// a bundle.
const juce::String bundle { RAVLUND_VST3_BUNDLE };

// The number after `label` on a line of the tool's report: "250 Hz 0.41 s".
std::optional<double> secondsAfter (const juce::String& report, const juce::String& label)
{
    // Only the first occurrence of the label followed by a space is looked at. For that reason the
    // octave bands are searched only in the text after "T30 by octave:", and not in the whole
    // report.
    if (! report.contains (label + " "))
        return std::nullopt;
    // Everything after that first occurrence. The number has to start right at the beginning of
    // it, so any other text between the label and the number gives nullopt.
    const auto rest = report.fromFirstOccurrenceOf (label + " ", false, false);
    // For example, "0.41 s" gives "0.41", and "410 ms" gives "410".
    const auto number = rest.initialSectionContainingOnly ("0123456789.");
    // The unit has to be " s". "250 Hz 0.41 s" gives 0.41, while "250 Hz 410 ms" or "250 Hz n/a"
    // gives nullopt, so a report in another unit or with no value fails the test instead of
    // passing with a wrong number.
    if (number.isEmpty() || ! rest.substring (number.length()).startsWith (" s"))
        return std::nullopt;
    return number.getDoubleValue();
}

// The guide's table rows by program number: the cells after the number.
std::map<int, juce::StringArray> guideRows (const juce::String& page)
{
    // The map is keyed by program number, so the rows come out sorted by index, and a number that
    // appears twice keeps its last row.
    std::map<int, juce::StringArray> rows;
    for (const auto& line : juce::StringArray::fromLines (page))
    {
        // A line counts only if it starts with "| " and has a digit straight after. A heading row
        // or a dashed separator row of the table fails this check and is skipped.
        if (! line.startsWith ("| ") || ! juce::CharacterFunctions::isDigit (line[2]))
            continue;
        // Splitting "| 3 | Name | 1.2 |" on '|' gives empty tokens at both ends. After trimming
        // and dropping the empties, "3", "Name" and "1.2" are left. An empty cell inside the row
        // is dropped as well, which would shift the later columns.
        auto cells = juce::StringArray::fromTokens (line, "|", {});
        cells.trim();
        cells.removeEmptyStrings();
        // The leading cell is the program number. Once it is removed, cells[0] is the first cell
        // after it, and that is the column the guide test checks as the name.
        const int index = cells[0].getIntValue();
        cells.remove (0);
        rows[index] = cells;
    }
    return rows;
}
} // namespace

// Programs are named both by index and by name. Each pass writes to the same two file names,
// overwriting the files from the previous program.
TEST (ImpulseTool, WritesTheResponseAndMeasuresEveryBandFrom250HzUp)
{
    Scratch scratch;

    // "0" and "39" are the first and last indices. The named ones check lookup by name.
    for (const char* program : { "0", "Skyddsrum", "Gruvort", "Lungan", "39" })
    {
        // The response goes into the scratch folder.
        const auto ir = scratch / "ir.wav";
        // The plot goes into the scratch folder too.
        const auto plot = scratch / "ir.png";
        // One run writes both the response and its decay plot.
        const auto result = runTool ({ "--plugin", bundle, "--program", program, "--impulse", ir.getFullPathName(), "--plot", plot.getFullPathName() });
        // This stops the whole test at the first program that fails, because the files checked
        // below would not exist.
        ASSERT_EQ (result.exitCode, 0) << program << ": " << result.output;

        // T30 and EDT in seconds, and a time and level for the first arrival.
        EXPECT_TRUE (secondsAfter (result.output, "Wet decay: T30").has_value()) << result.output;
        // EDT is searched from the start of the report, so the first "EDT " anywhere in it is the
        // one used.
        EXPECT_TRUE (secondsAfter (result.output, "EDT").has_value()) << result.output;
        // Only the form of the first arrival is checked: a millisecond time, then a level whose
        // text starts with a minus sign.
        EXPECT_TRUE (result.output.contains ("First arrival: ") && result.output.contains (" ms at -")) << result.output;
        // The 125 Hz band is not in this list, so only the bands from 250 Hz up must each report a
        // value.
        for (const char* band : { "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz" })
        {
            // Searching only after the "T30 by octave:" heading keeps the broadband T30 line from
            // being mistaken for a band.
            const auto t30 = secondsAfter (result.output.fromFirstOccurrenceOf ("T30 by octave:", false, false), band);
            ASSERT_TRUE (t30.has_value()) << program << " " << band << ": " << result.output;
            // Each band must decay in more than 0.01 s and less than 4 s. A band with no
            // measurable decay, or one longer than the 4 s tail, fails.
            EXPECT_GT (*t30, 0.01) << program << " " << band;
            EXPECT_LT (*t30, 4.0) << program << " " << band;
        }

        // A stereo 32-bit float WAV: the unit impulse, then the plug-in's 4 s tail.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (ir), true));
        // Stops here if the file is not a WAV, because the checks below dereference the reader.
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // 1 + 4 × 48000 = 192001 frames: the impulse sample followed by 4 s at 48 kHz.
        EXPECT_EQ (reader->lengthInSamples, 1 + 4 * 48000);
        EXPECT_EQ (reader->sampleRate, 48000.0);

        // The plot is read back with whatever image format JUCE recognises. Only its validity and
        // its width (over 600 pixels) are checked.
        const auto picture = juce::ImageFileFormat::loadFrom (plot);
        ASSERT_TRUE (picture.isValid()) << program;
        EXPECT_GT (picture.getWidth(), 600);
    }
}

// Each row is an argument mistake or an impossible path. It must end with its own exit code and
// message and leave the scratch folder as it was.
TEST (ImpulseTool, BadInputGetsTheUsualMessageAndExitCode)
{
    // Every path below is inside this scratch folder, so the listing check sees anything a failed
    // run leaves behind.
    Scratch scratch;
    // This file is never created. Every row that names it must still leave it absent.
    const auto ir = scratch.path ("ir.wav");

    struct Row
    {
        const char* what;
        juce::StringArray args;
        int exitCode;
        juce::String message;
    };

    // Wrong combinations and wrong names exit with 2. A folder that does not exist exits with 1.
    const Row rows[] = {
        { "plot alone", { "--plot", scratch.path ("p.png") }, 2, "--plot draws the decay of an impulse response, so it goes with --impulse" },
        { "unknown program", { "--impulse", ir, "--program", "Gruvan" }, 2, "unknown program \"Gruvan\"" },
        { "impulse not a WAV name", { "--impulse", scratch.path ("ir.aiff") }, 2, "give it a .wav name" },
        { "plot not a PNG name", { "--impulse", ir, "--plot", scratch.path ("p.jpg") }, 2, "give it a .png name" },
        { "impulse with an input", { "--impulse", ir, scratch.path ("in.wav") }, 2, "leave out the input" },
        { "guide with a program", { "--guide", scratch.path ("g.md"), "--program", "3" }, 2, "leave out --program" },
        { "impulse folder missing", { "--impulse", scratch.path ("nowhere/ir.wav") }, 1, "does not exist" },
        { "plot folder missing", { "--impulse", ir, "--plot", scratch.path ("nowhere/p.png") }, 1, "does not exist" },
        { "guide folder missing", { "--guide", scratch.path ("nowhere/g.md") }, 1, "does not exist" },
        { "wet not a WAV name", { "--wet", scratch.path ("wet.flac") }, 2, "give it a .wav name" },
        { "wet and impulse one file", { "--impulse", ir, "--wet", ir }, 2, "--impulse and --wet name the same file" },
        { "responses stay float", { "--impulse", ir, "--bits", "16" }, 2, "--impulse writes 32-bit float, the whole response without dither; leave out --bits" },
    };

    // Taken once before all rows. Each row is compared with it, so a run that fails after
    // half-writing a file is caught.
    const auto before = scratch.listing();
    for (const auto& row : rows)
    {
        auto args = row.args;
        // --plugin is appended after the row's own arguments, so the built bundle is loaded and no
        // row depends on an installed one.
        args.addArray ({ "--plugin", bundle });
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, row.exitCode) << row.what << ": " << result.output;
        // Every refusal starts with the tool's own name as a prefix.
        EXPECT_TRUE (result.output.startsWith ("ravlund-render: ")) << row.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (row.message)) << row.what << ": " << result.output;
        // Any file the run left behind changes the listing.
        EXPECT_EQ (scratch.listing(), before) << row.what;
    }
}

// --wet is the wet part --impulse leaves in: the response at "blandning"
// 0.5 less the one at 0, with "vakuum" at 0, and --impulse holds the dry path
// too. Both are float WAVs that sox reads without a warning.
TEST (ImpulseTool, WetIsTheResponseLessItsDryPath)
{
    // The three runs below write into this folder and read back from it.
    Scratch scratch;
    const auto run = [&] (juce::StringArray args)
    {
        // Every run uses the same program, a 1 s tail and -q, so at 48 kHz each file has 1 + 48000
        // = 48001 frames.
        args.addArray ({ "--plugin", bundle, "-p", "Gruvort", "--tail", "1", "-q" });
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 0) << args.joinIntoString (" ") << ": " << result.output;
    };
    const auto read = [&] (const juce::String& name)
    {
        // A file that cannot be read gives an empty buffer, which the size checks below then
        // catch.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (scratch / name), true));
        juce::AudioBuffer<float> samples;
        if (reader != nullptr)
        {
            EXPECT_TRUE (reader->usesFloatingPointData) << name;
            // Two channels are assumed; the reader's own channel count is not checked here.
            samples.setSize (2, static_cast<int> (reader->lengthInSamples));
            reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        }
        juce::ChildProcess sox;
        // The path goes in as $0, so a space in it stays one argument. "2>&1 >/dev/null" sends
        // sox's warnings to the pipe and throws its normal output away.
        EXPECT_TRUE (sox.start (juce::StringArray { "/bin/sh", "-c", "sox --i \"$0\" 2>&1 >/dev/null", scratch.path (name) }));
        // Empty output means sox printed nothing on stderr while reading the header.
        EXPECT_EQ (sox.readAllProcessOutput(), "") << name << ": sox reads it without a warning";
        return samples;
    };

    // One run writes both files, so the wet part and the whole response come from the same
    // settings.
    run ({ "--wet", scratch.path ("wet.wav"), "--impulse", scratch.path ("ir.wav") });
    // vakuum is at 0 in both of the next two runs; only blandning differs between them.
    run ({ "--impulse", scratch.path ("half.wav"), "-s", "blandning=0.5", "-s", "vakuum=0" });
    // blandning=0 gives the dry path alone at the same settings.
    run ({ "--impulse", scratch.path ("dry.wav"), "-s", "blandning=0", "-s", "vakuum=0" });
    // All four are read back, each also checked by sox.
    const auto wet = read ("wet.wav"), ir = read ("ir.wav"), half = read ("half.wav"), dry = read ("dry.wav");
    // 48001 = the impulse sample plus 1 s at 48 kHz.
    ASSERT_EQ (wet.getNumSamples(), 48001);
    ASSERT_EQ (half.getNumSamples(), wet.getNumSamples());
    ASSERT_EQ (dry.getNumSamples(), wet.getNumSamples());

    // worst is the largest gap, over both channels, between --wet and the half-mix response minus
    // the dry one.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < wet.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (wet.getSample (c, i) - (half.getSample (c, i) - dry.getSample (c, i))));
    // 1e-6 leaves room only for float rounding between the tool's subtraction and this one.
    EXPECT_LT (worst, 1.0e-6f);

    // The dry path: a unit impulse at the program's mix comes through at
    // sample 0 of --impulse, and not of --wet, whose reverb starts later.
    EXPECT_GT (std::abs (ir.getSample (0, 0)), 0.5f);
    // At the same sample the wet part stays below 0.01.
    EXPECT_LT (std::abs (wet.getSample (0, 0)), 0.01f);
}

// The committed guide against a fresh one from the built plug-in: the guide
// cannot drift from the sound.
TEST (ProgramGuide, MatchesWhatTheToolMeasuresNow)
{
    // The fresh guide is written into this scratch folder.
    Scratch scratch;
    const auto fresh = scratch / "programs.md";
    // --guide writes the Markdown table and, in the same folder, the four group pictures checked
    // next.
    const auto result = runTool ({ "--plugin", bundle, "--guide", fresh.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // One picture per group, numbered 1 to 4.
    for (int group = 1; group <= 4; ++group)
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (scratch / ("programs-" + juce::String (group) + ".png")).isValid()) << group;

    // The committed guide, read from the docs folder the build names.
    const auto committed = guideRows (juce::File (RAVLUND_DOCS_DIR).getChildFile ("programs.md").loadFileAsString());
    // The fresh guide, parsed the same way.
    const auto now = guideRows (fresh.loadFileAsString());
    // 40 rows, one per program index 0 to 39. The committed count has its own message, because a
    // stale guide is the likely cause there.
    ASSERT_EQ (now.size(), 40u);
    ASSERT_EQ (committed.size(), 40u) << "docs/programs.md: run make guide";

    for (const auto& [index, cells] : now)
    {
        // at() throws if the committed guide has no row for an index the fresh one has, which
        // fails the test.
        const auto& old = committed.at (index);
        // Seven cells after the number. Fewer would shift the columns compared below.
        ASSERT_EQ (cells.size(), 7) << index;
        ASSERT_EQ (old.size(), 7) << index;
        // Column 0 is the name and must match exactly.
        EXPECT_EQ (old[0], cells[0]) << "program " << index;

        for (int column = 1; column <= 4; ++column) // T30 broadband, 125 Hz, 1 kHz, 8 kHz
        {
            // Both cells are read as numbers, so spacing or trailing units do not affect the
            // comparison.
            const double a = old[column].getDoubleValue(), b = cells[column].getDoubleValue();
            // The tolerance is 2 % of the fresh value. For example, a fresh 1.50 s allows 1.47 to
            // 1.53 s in the committed guide.
            EXPECT_NEAR (a, b, 0.02 * b) << "program " << index << " column " << column << ": guide " << old[column] << ", now " << cells[column];
        }
        // Pre-delays are compared as text, exactly.
        EXPECT_EQ (old[5], cells[5]) << "program " << index << " pre-delays";
        // The readout column is compared as text, exactly.
        EXPECT_EQ (old[6], cells[6]) << "program " << index << " readout";
    }
}
