#include "SavedState.h"
#include "StateXml.h"

#include <cmath>
#include <cstring>

namespace ravlund
{

void writeState (juce::ValueTree copyOfTree, int program, juce::MemoryBlock& dest)
{
    copyOfTree.setProperty ("program", program, nullptr);

    if (auto xml = copyOfTree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

namespace
{
    constexpr juce::uint32 kMagic = 0x21324356; // "VC2!" in little-endian byte order

    // Whole-number and decimal texts only: the framework's own readers accept
    // leading junk, trailing junk and "nan", none of which we ever write.
    // Strict UTF-8 without zero bytes (what saving writes): every lead byte
    // followed by the right number of continuation bytes, no overlong forms,
    // no surrogates, nothing past U+10FFFF.
    bool isCleanUtf8 (const unsigned char* text, size_t length)
    {
        for (size_t i = 0; i < length;)
        {
            const unsigned c = text[i];
            if (c == 0)
                return false;
            if (c < 0x80)
            {
                ++i;
                continue;
            }

            const int extra = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : -1;
            if (extra < 0 || i + static_cast<size_t> (extra) >= length)
                return false;

            unsigned codePoint = c & (0x3fu >> extra);
            for (int k = 1; k <= extra; ++k)
            {
                const unsigned next = text[i + static_cast<size_t> (k)];
                if ((next & 0xc0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (next & 0x3f);
            }

            const unsigned smallest[] = { 0, 0x80, 0x800, 0x10000 };
            if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += static_cast<size_t> (extra) + 1;
        }
        return true;
    }

    // The framework's number reader gathers an exponent in an int, which more
    // than nine significant digits overflow. Saving never writes such a number.
    bool exponentFitsAnInt (const juce::String& t)
    {
        for (int i = t.indexOfAnyOf ("eE"); i >= 0; i = t.indexOfAnyOf ("eE", i + 1))
        {
            int j = i + 1;
            if (j < t.length() && (t[j] == '+' || t[j] == '-'))
                ++j;
            while (j < t.length() && t[j] == '0')
                ++j;

            int digits = 0;
            for (; j < t.length() && juce::CharacterFunctions::isDigit (t[j]); ++j)
                ++digits;
            if (digits > 9)
                return false;
        }
        return true;
    }

    std::optional<double> parseNumber (const juce::String& text, bool wholeNumber)
    {
        const auto t = text.trim();
        const auto* allowed = wholeNumber ? "0123456789+-" : "0123456789+-.eE";

        if (t.isEmpty() || ! t.containsOnly (allowed) || ! t.containsAnyOf ("0123456789") || ! exponentFitsAnInt (t))
            return std::nullopt;

        const double v = t.getDoubleValue();
        return std::isfinite (v) ? std::optional<double> (v) : std::nullopt;
    }
} // namespace

// What a restore accepts. Anything rejected leaves the plug-in exactly as it was.
//  - The frame: at least the 8-byte header, the magic "VC2!", and a length that
//    ends inside the block. The trailing zero byte is not required. Otherwise
//    rejected.
//  - The text: valid UTF-8 without zero bytes, well-formed XML (read by
//    expat; no entity declarations, elements at most 64 deep), and a root
//    tag equal to the tree's type "RAVLUND". Otherwise rejected.
//  - "program": a whole number from 0 to numPrograms - 1 becomes the current
//    program. Missing, non-numeric or out of range, the parameters are still
//    restored and the current program stays as it was.
//  - "PARAM" elements: a known "id" with a finite numeric "value" sets that
//    parameter, clamped into its range. A parameter without such an element
//    (missing, duplicate beyond the first, or with an unreadable value) keeps
//    its current value. Unknown ids and any other content are ignored.
std::optional<RestoredState> readState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& apvts,
                                        int numPrograms)
{
    if (data == nullptr || sizeInBytes < 8)
        return std::nullopt;

    juce::uint32 header[2];
    std::memcpy (header, data, sizeof (header));

    const auto magic = juce::ByteOrder::swapIfBigEndian (header[0]);
    const auto length = juce::ByteOrder::swapIfBigEndian (header[1]);

    if (magic != kMagic || length == 0 || length > static_cast<juce::uint32> (sizeInBytes - 8))
        return std::nullopt;

    // Saving writes UTF-8 without zero bytes. Anything else is refused before
    // the XML parser sees it.
    const auto* textStart = static_cast<const char*> (data) + 8;
    if (! isCleanUtf8 (reinterpret_cast<const unsigned char*> (textStart), length))
        return std::nullopt;

    const auto xml = parseStateXml (textStart, length);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return std::nullopt;

    RestoredState restored;

    if (xml->hasAttribute ("program"))
        if (auto p = parseNumber (xml->getStringAttribute ("program"), true); p && *p >= 0 && *p < numPrograms)
            restored.program = static_cast<int> (*p);

    // Rebuild the whole tree in ID order, the order the parameter tree keeps,
    // so a later save writes the same elements in the same order.
    restored.tree = juce::ValueTree (apvts.state.getType());

    juce::StringArray ids;
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->paramID);
    ids.sort (false);

    for (const auto& id : ids)
    {
        auto* param = apvts.getParameter (id);
        auto value = static_cast<float> (param->convertFrom0to1 (param->getValue()));

        for (auto* e : xml->getChildWithTagNameIterator ("PARAM"))
        {
            if (e->getStringAttribute ("id") != id)
                continue;

            if (auto v = parseNumber (e->getStringAttribute ("value"), false))
                value = param->getNormalisableRange().getRange().clipValue (static_cast<float> (*v));

            break;
        }

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        restored.tree.appendChild (child, nullptr);
    }

    return restored;
}

} // namespace ravlund
