/*
 * Tests the processor's saved-state block, which is an 8-byte header of a magic word and a text
 * length, then a single-line XML document with a RAVLUND root holding a program attribute and
 * eleven PARAM elements, then a trailing zero byte. The helpers build such blocks by hand:
 * document writes the XML, frame wraps it in a header, and spliced corrupts chosen bytes. This
 * lets the tests feed setStateInformation blocks that saving never writes. The tests cover the
 * fresh layout, which damaged blocks are rejected outright and which only lose the program,
 * per-element checks, and byte-exact save, restore and save cycles.
 */
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

using testsupport::allPlain;
using testsupport::param;
using testsupport::plain;
using testsupport::save;
using testsupport::setPlain;

namespace
{
// Copies a block into a vector so that whole blocks compare with EXPECT_EQ and single bytes can be
// indexed.
std::vector<std::uint8_t> bytes (const juce::MemoryBlock& block)
{
    auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// Frames any text the way a saved block is framed.
std::vector<std::uint8_t> frame (const std::string& xml, std::uint32_t magic = 0x21324356,
                                 std::optional<std::uint32_t> lengthField = std::nullopt)
{
    // A row can pass a length that disagrees with the text, such as size + 2 or 0xFFFFFFFF, to
    // exercise the bounds check. By default the length is the text's byte count, which excludes
    // the trailing zero.
    const auto length = lengthField.value_or (static_cast<std::uint32_t> (xml.size()));
    std::vector<std::uint8_t> out;
    // Each word is written low byte first, with b = 0 shifting by 0 and b = 3 by 24. The default
    // magic therefore comes out as 56 43 32 21, the order FreshBlockLayout expects.
    for (auto word : { magic, length })
        for (int b = 0; b < 4; ++b)
            out.push_back (static_cast<std::uint8_t> (word >> (8 * b)));
    out.insert (out.end(), xml.begin(), xml.end());
    // The zero is not counted in the length, so a block is 8 + length + 1 bytes long.
    out.push_back (0);
    return out;
}

// The text with `count` characters at `position` replaced by `bytes`.
std::string spliced (const std::string& text, size_t position, size_t count, const std::string& bytes)
{
    // With document(" program=\"3\"", ...), the prolog takes bytes 0 to 37 and "<RAVLUND" starts
    // at 38. Position 39 is therefore the root's name, and position 60 falls inside the first
    // PARAM's tag name. Swapping count bytes for the same number of bytes keeps the length.
    return text.substr (0, position) + bytes + text.substr (position + count);
}

// programAttribute must bring its own leading space, and passing "" gives a root with no program
// attribute. Unlike saved text, which has a space after the prolog, these documents have none, so
// they are never byte-identical to a save.
std::string document (const std::string& programAttribute, const std::string& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RAVLUND" + programAttribute + ">" + params + "</RAVLUND>";
}

// Gives every parameter an in-range value, in the order saving writes them. A row that takes them
// therefore shows lengd 40, niva -12 and synk at index 4.
const std::string kAllParams = "<PARAM id=\"blandning\" value=\"0.5\"/><PARAM id=\"diameter\" value=\"300\"/>"
                               "<PARAM id=\"insug\" value=\"200\"/><PARAM id=\"kondens\" value=\"0.1\"/>"
                               "<PARAM id=\"lengd\" value=\"40\"/><PARAM id=\"niva\" value=\"-12\"/>"
                               "<PARAM id=\"rost\" value=\"0.9\"/><PARAM id=\"sirap\" value=\"30\"/>"
                               "<PARAM id=\"skarv\" value=\"0.25\"/><PARAM id=\"synk\" value=\"4\"/>"
                               "<PARAM id=\"vakuum\" value=\"1\"/>";
} // namespace

TEST (SavedState, FreshBlockLayout)
{
    RavlundProcessor p;
    const auto block = bytes (save (p));

    // Eight header bytes plus the trailing zero make 9, so a larger block holds at least one byte
    // of text.
    ASSERT_GT (block.size(), 9u);
    EXPECT_EQ ((std::vector<std::uint8_t> (block.begin(), block.begin() + 4)), (std::vector<std::uint8_t> { 0x56, 0x43, 0x32, 0x21 }));
    std::uint32_t length = 0;
    // Reads bytes 4 to 7 as a little-endian number. Byte 7 is shifted in first, so byte 4 ends up
    // as the lowest byte.
    for (int b = 3; b >= 0; --b)
        length = (length << 8) | block[static_cast<size_t> (4 + b)];
    EXPECT_EQ (length, block.size() - 9);
    EXPECT_EQ (block.back(), 0);

    // Strips the 8-byte header and the trailing zero, leaving exactly the counted text.
    const std::string xml (block.begin() + 8, block.end() - 1);
    EXPECT_EQ (xml.find ('\n'), std::string::npos) << "single-line form";
    // Because of the start position 0, rfind only matches a prefix. This pins the space after the
    // prolog and program="0" on a fresh processor.
    EXPECT_EQ (xml.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RAVLUND program=\"0\"><PARAM id=\"blandning\" value=\"", 0), 0u) << xml;
    EXPECT_TRUE (xml.size() > 12 && xml.substr (xml.size() - 12) == "/></RAVLUND>") << xml;

    // Eleven PARAM elements in ID order, "id" before "value", holding program 0 and a level of 0.
    auto doc = juce::parseXML (juce::String (xml));
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getNumAttributes(), 1);
    const char* order[] = { "blandning", "diameter", "insug", "kondens", "lengd", "niva", "rost", "sirap", "skarv", "synk", "vakuum" };
    ASSERT_EQ (doc->getNumChildElements(), 11);
    for (int i = 0; i < 11; ++i)
    {
        auto* e = doc->getChildElement (i);
        EXPECT_EQ (e->getTagName(), "PARAM");
        ASSERT_EQ (e->getNumAttributes(), 2);
        EXPECT_EQ (e->getAttributeName (0), "id");
        EXPECT_EQ (e->getAttributeName (1), "value");
        EXPECT_EQ (e->getStringAttribute ("id"), order[i]);
        // The written text must carry enough digits to read back as exactly the live float, not a
        // near value.
        EXPECT_EQ (static_cast<float> (e->getDoubleAttribute ("value")), plain (p, order[i])) << order[i];
    }
    // These pin two values of a fresh processor as absolute numbers, independent of how plain()
    // converts them.
    EXPECT_EQ (doc->getChildByAttribute ("id", "niva")->getDoubleAttribute ("value"), 0.0);
    EXPECT_EQ (doc->getChildByAttribute ("id", "lengd")->getDoubleAttribute ("value"), 9.0);

    EXPECT_EQ (bytes (save (p)), block) << "saving twice gives the same block";
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

// Program 12 is selected first and then edited, so the restored edits must override that program's
// table values.
TEST (SavedState, RoundTripKeepsProgramAndEdits)
{
    RavlundProcessor original;
    original.setCurrentProgram (12);
    setPlain (original, "rost", 0.77f);
    setPlain (original, "niva", -4.5f);
    const auto block = save (original);

    RavlundProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_EQ (restored.getCurrentProgram(), 12);
    EXPECT_EQ (plain (restored, "rost"), plain (original, "rost")) << "the edit stands, not the table's 0.2";
    EXPECT_EQ (allPlain (restored), allPlain (original));
    // Re-saving the restored processor must reproduce the original bytes, not merely equal values.
    EXPECT_EQ (bytes (save (restored)), bytes (block));
}

TEST (SavedState, BlocksSavingNeverWrote)
{
    // rejected leaves both program and parameters untouched. paramsOnly applies the PARAM values
    // but keeps the program. accepted applies both.
    enum Outcome { rejected, paramsOnly, accepted };
    struct Row
    {
        const char* what;
        std::vector<std::uint8_t> block;
        Outcome outcome;
    };

    // "length one past the end" claims size + 2 bytes when only size + 1 follow the header,
    // counting the zero. "trailing zero missing" is still accepted, so the zero is not required.
    // Program 40 is refused like -1, since valid numbers run from 0 to 39 as
    // ExactRoundTripForEveryProgramAndEdit iterates.
    const std::vector<Row> rows = {
        { "empty", {}, rejected },
        { "shorter than the header", { 0x56, 0x43, 0x32 }, rejected },
        { "header only", frame (""), rejected },
        { "wrong magic", frame (document (" program=\"3\"", kAllParams), 0x21324357), rejected },
        { "length one past the end", frame (document (" program=\"3\"", kAllParams), 0x21324356,
                                            static_cast<std::uint32_t> (document (" program=\"3\"", kAllParams).size() + 2)), rejected },
        { "length of 4 GiB", frame (document (" program=\"3\"", kAllParams), 0x21324356, 0xFFFFFFFFu), rejected },
        { "malformed XML", frame ("<?xml version=\"1.0\"?><RAVLUND program=\"3\"><PARAM id=\"lengd\""), rejected },
        { "not XML at all", frame ("hello"), rejected },
        { "broken UTF-8", frame (spliced (document (" program=\"3\"", kAllParams), 60, 4, "\xf4\xf4\xf4\xf4")), rejected },
        { "a lead byte without continuation", frame (spliced (document (" program=\"3\"", kAllParams), 60, 4, "\xcf\xcf\xcf\xcf")), rejected },
        { "an overlong slash", frame (spliced (document (" program=\"3\"", kAllParams), 60, 2, "\xc0\xaf")), rejected },
        { "a zero byte inside", frame (spliced (document (" program=\"3\"", kAllParams), 60, 1, std::string (1, '\0'))), rejected },
        { "another root tag", frame (spliced (document (" program=\"3\"", kAllParams), 39, 7, "REVERBS")), rejected },
        { "valid, trailing zero missing", [] { auto b = frame (document (" program=\"3\"", kAllParams)); b.pop_back(); return b; }(), accepted },
        { "program missing", frame (document ("", kAllParams)), paramsOnly },
        { "program not a number", frame (document (" program=\"tre\"", kAllParams)), paramsOnly },
        { "program with junk", frame (document (" program=\"3x\"", kAllParams)), paramsOnly },
        { "program 40", frame (document (" program=\"40\"", kAllParams)), paramsOnly },
        { "program -1", frame (document (" program=\"-1\"", kAllParams)), paramsOnly },
        { "program huge", frame (document (" program=\"99999999999999999999\"", kAllParams)), paramsOnly },
        { "valid", frame (document (" program=\"3\"", kAllParams)), accepted },
        { "valid with Swedish letters", frame (document (" program=\"3\"", kAllParams + "<!-- r\xc3\xb6r \xe2\x80\x94 \xf0\x9f\x8e\xb5 -->")), accepted },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        RavlundProcessor p;
        // Starting from program 5 with niva at -3, which differs from both the table and
        // kAllParams' -12, makes a taken program (3) and an untouched one (5) distinguishable.
        p.setCurrentProgram (5);
        setPlain (p, "niva", -3.0f);
        const auto before = allPlain (p);

        // The empty row passes a null pointer with size 0.
        p.setStateInformation (row.block.empty() ? nullptr : row.block.data(), static_cast<int> (row.block.size()));

        EXPECT_EQ (p.getCurrentProgram(), row.outcome == accepted ? 3 : 5);
        if (row.outcome == rejected)
        {
            EXPECT_EQ (allPlain (p), before);
        }
        else
        {
            // Both paramsOnly and accepted rows carry kAllParams. The tolerance absorbs the
            // conversion through normalised values.
            EXPECT_NEAR (plain (p, "lengd"), 40.0f, 1.0e-4f);
            EXPECT_NEAR (plain (p, "niva"), -12.0f, 1.0e-4f);
            EXPECT_EQ (param (p, "synk").getCurrentValueAsText(), "1/4");
        }
    }
}

TEST (SavedState, ParamElementsAreCheckedOneByOne)
{
    // Each document is otherwise valid; the program always takes.
    struct Row
    {
        const char* what;
        std::string params;
        std::vector<std::pair<const char*, float>> expected; // parameters that must change; all others stay
    };
    // lengd 500 clamps to its top of 85 and niva -99 to its bottom of -24. 1e999 overflows to
    // infinity and is dropped like nan and inf. Unreadable text, an empty value, a missing value
    // and exponents too long for an int all leave the parameter as it was.
    const std::vector<Row> rows = {
        { "only one element", "<PARAM id=\"lengd\" value=\"40\"/>", { { "lengd", 40.0f } } },
        { "no elements", "", {} },
        { "above the range is clamped", "<PARAM id=\"lengd\" value=\"500\"/><PARAM id=\"niva\" value=\"-99\"/>",
          { { "lengd", 85.0f }, { "niva", -24.0f } } },
        { "not finite", "<PARAM id=\"lengd\" value=\"nan\"/><PARAM id=\"rost\" value=\"inf\"/><PARAM id=\"skarv\" value=\"1e999\"/>", {} },
        { "unreadable", "<PARAM id=\"lengd\" value=\"12abc\"/><PARAM id=\"rost\" value=\"\"/><PARAM id=\"skarv\"/>", {} },
        { "exponents beyond an int", "<PARAM id=\"kondens\" value=\"0.6e9999976158\"/><PARAM id=\"rost\" value=\"1e-00012345678901\"/>"
                                     "<PARAM id=\"skarv\" value=\"0.5e+0000000000999999999\"/>", {} },
        { "unknown id and stray content", "<PARAM id=\"bogus\" value=\"1\"/><OTHER/>text<PARAM value=\"3\"/>", {} },
        { "first of duplicates wins", "<PARAM id=\"sirap\" value=\"30\"/><PARAM id=\"sirap\" value=\"1\"/>", { { "sirap", 30.0f } } },
        { "choice index", "<PARAM id=\"synk\" value=\"0\"/>", { { "synk", 0.0f } } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        RavlundProcessor p;
        p.setCurrentProgram (5);
        // This is taken after program 5 is set. Parameters not in expected must keep these values
        // even though the block moves the program to 8, so restoring a program number does not
        // reload its table.
        const auto before = allPlain (p);

        const auto block = frame (document (" program=\"8\"", row.params));
        p.setStateInformation (block.data(), static_cast<int> (block.size()));
        EXPECT_EQ (p.getCurrentProgram(), 8);

        // Assumes allPlain lists values in the same order as getParameters.
        int index = 0;
        for (auto* prm : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
            const auto value = ranged->convertFrom0to1 (ranged->getValue());
            auto wanted = before[static_cast<size_t> (index++)];
            for (const auto& [id, v] : row.expected)
                if (ranged->paramID == id)
                    wanted = v;
            EXPECT_NEAR (value, wanted, 1.0e-4f) << ranged->paramID;
            EXPECT_TRUE (std::isfinite (value));
        }

        // Whatever was restored saves again in ID order with every parameter present.
        auto doc = juce::AudioProcessor::getXmlFromBinary (save (p).getData(), static_cast<int> (save (p).getSize()));
        ASSERT_NE (doc, nullptr);
        // Even a document with no elements, or only bad ones, saves all eleven parameters again.
        EXPECT_EQ (doc->getNumChildElements(), 11);
        EXPECT_EQ (doc->getChildElement (0)->getStringAttribute ("id"), "blandning");
        EXPECT_EQ (doc->getChildElement (10)->getStringAttribute ("id"), "vakuum");
    }
}

TEST (SavedState, ExactRoundTripForEveryProgramAndEdit)
{
    // Range ends, skew centres and every "synk" choice, on top of each program.
    const std::vector<std::pair<const char*, float>> edits = {
        { "lengd", 5.0f },     { "lengd", 85.0f },     { "lengd", 29.0f },    { "diameter", 150.0f },
        { "diameter", 600.0f }, { "diameter", 280.0f }, { "insug", 10.0f },   { "insug", 500.0f },
        { "insug", 100.0f },   { "insug", 123.456f },  { "niva", -24.0f },   { "niva", 6.0f },
        { "niva", -0.1f },     { "kondens", 0.0f },    { "kondens", 1.0f },  { "sirap", 40.0f },
        { "sirap", 0.01f },    { "blandning", 1.0f },  { "synk", 0.0f },     { "synk", 1.0f },
        { "synk", 2.0f },      { "synk", 3.0f },       { "synk", 4.0f },
    };

    for (int program = 0; program < 40; ++program)
    {
        // The extra pass with e == edits.size() saves each program unedited, giving 40 × 24 cases.
        // ASSERT stops at the first mismatch.
        for (size_t e = 0; e <= edits.size(); ++e)
        {
            RavlundProcessor original;
            original.setCurrentProgram (program);
            if (e < edits.size())
                setPlain (original, edits[e].first, edits[e].second);

            const auto first = save (original);
            RavlundProcessor restored;
            restored.setStateInformation (first.getData(), static_cast<int> (first.getSize()));

            ASSERT_EQ (bytes (save (restored)), bytes (first)) << "program " << program << ", edit " << e;
            ASSERT_EQ (allPlain (restored), allPlain (original)) << "program " << program << ", edit " << e;
            ASSERT_EQ (restored.getCurrentProgram(), program);
        }
    }
}

// A restored value saves exactly as it was restored, and so on at every
// save and reopen: a project nobody touched never changes. "lengd" at
// 28.00008190734863 is what the fuzzer found moving.
TEST (SavedState, RestoredValuesSaveAsRestored)
{
    // A fixed seed gives the same 150 values per parameter on every run.
    juce::Random random (21);
    RavlundProcessor reference;
    for (const char* id : { "lengd", "diameter", "insug", "sirap", "niva", "kondens" })
    {
        const auto& range = param (reference, id).getNormalisableRange();
        // Both range ends and the recorded value are tried before the random ones.
        std::vector<double> values = { 28.00008190734863, range.start, range.end };
        for (int i = 0; i < 150; ++i)
            values.push_back (range.start + random.nextDouble() * (range.end - range.start));

        for (const double v : values)
        {
            // Seventeen significant digits are enough to write any double so it reads back
            // unchanged.
            SCOPED_TRACE (std::string (id) + " = " + juce::String (v, 17).toStdString());
            const auto block = frame (document (" program=\"21\"", "<PARAM id=\"" + std::string (id) + "\" value=\""
                                                                     + juce::String (v, 17).toStdString() + "\"/>"));
            RavlundProcessor first;
            first.setStateInformation (block.data(), static_cast<int> (block.size()));
            const auto saved = save (first);

            RavlundProcessor second;
            second.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            // A second generation must save the same bytes as the first.
            ASSERT_EQ (bytes (save (second)), bytes (saved));
            ASSERT_EQ (plain (second, id), plain (first, id));

            RavlundProcessor third;
            const auto again = save (second);
            third.setStateInformation (again.getData(), static_cast<int> (again.getSize()));
            // A third generation is compared against the first save, so repeated reopening cannot
            // drift.
            ASSERT_EQ (bytes (save (third)), bytes (saved));
        }
    }
}
