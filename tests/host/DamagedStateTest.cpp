// A damaged project through the plug-in's VST3 wrapper, as a DAW restores it.
// For a VST3 host the component state is the plug-in's own frame followed by
// the wrapper's trailer: a zero int64, the wrapper's private data, the size of
// that data as an int64, and "JUCEPrivateData". Damage goes into exactly those
// bytes, inside the XML that JUCE's host keeps them in, and every case must
// end with a working instance whose outcome this file fixes.

#include "support/Bundles.h"
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
const juce::File bundle = testsupport::vst3Bundle();
constexpr size_t kIdentifierSize = 15; // "JUCEPrivateData"

std::unique_ptr<juce::AudioPluginInstance> load()
{
    static const auto description = []
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        return types.size() == 1 ? *types[0] : juce::PluginDescription();
    }();

    EXPECT_EQ (description.fileOrIdentifier, bundle.getFullPathName()) << "the bundle under test";
    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (description, 48000.0, 256, error);
}

// A block of audio and a turn of the message loop, so that what the host set
// has reached the plug-in before its state is read.
void settle (juce::AudioPluginInstance& p)
{
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    juce::MidiBuffer midi;
    p.processBlock (audio, midi);
    testsupport::pumpMessages (20);
}

juce::MemoryBlock hostState (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// JUCE's host keeps the component state as base64 text in an <IComponent>
// element of its own XML; these take it out and put another one in.
juce::MemoryBlock componentState (const juce::MemoryBlock& host)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), static_cast<int> (host.getSize())))
        if (auto* e = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (e->getAllSubText());
    return component;
}

juce::MemoryBlock withComponentState (const juce::MemoryBlock& host, const juce::MemoryBlock& component)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), static_cast<int> (host.getSize()));
    auto* e = xml->getChildByName ("IComponent");
    e->deleteAllChildElements();
    e->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

struct Snapshot
{
    std::vector<float> values; // our eleven parameters, normalised, as the host sees them
    int program = -1;
    bool operator== (const Snapshot&) const = default;
};

Snapshot snapshot (juce::AudioPluginInstance& p)
{
    Snapshot s;
    for (int i = 0; i < 11; ++i)
        s.values.push_back (p.getParameters()[i]->getValue());
    s.program = p.getCurrentProgram();
    return s;
}

std::uint64_t readU64 (const juce::MemoryBlock& b, size_t at)
{
    std::uint64_t v = 0;
    std::memcpy (&v, static_cast<const char*> (b.getData()) + at, sizeof (v));
    return juce::ByteOrder::swapIfBigEndian (v);
}

void writeU64 (juce::MemoryBlock& b, size_t at, std::uint64_t v)
{
    v = juce::ByteOrder::swapIfBigEndian (v);
    std::memcpy (static_cast<char*> (b.getData()) + at, &v, sizeof (v));
}

// How many leading bytes the wrapper hands on to the plug-in: all of them,
// unless the block ends in the identifier after a size that fits, with room
// for the zero int64 before the private data.
size_t handedOn (const juce::MemoryBlock& b)
{
    const size_t size = b.getSize();
    const size_t overhead = kIdentifierSize + 16;
    if (size < overhead || std::memcmp (static_cast<const char*> (b.getData()) + size - kIdentifierSize, "JUCEPrivateData", kIdentifierSize) != 0)
        return size;

    const auto privateSize = readU64 (b, size - kIdentifierSize - 8);
    return privateSize <= size - overhead ? size - overhead - static_cast<size_t> (privateSize) : size;
}
} // namespace

TEST (Vst3HostDamagedState, EveryDamagedTrailerRestoresOrLeavesTheInstanceAsItWas)
{
    // An edited instance, saved.
    auto original = load();
    ASSERT_NE (original, nullptr);
    original->setCurrentProgram (12);
    original->getParameters()[0]->setValueNotifyingHost (0.8f);  // "Längd"
    original->getParameters()[7]->setValueNotifyingHost (0.93f); // "Rost"
    original->getParameters()[10]->setValueNotifyingHost (0.3f); // "Nivå"
    settle (*original);
    const auto host = hostState (*original);
    const auto saved = componentState (host);

    // The plug-in's frame: "VC2!", the text's length n, the text, a zero byte.
    ASSERT_GT (saved.getSize(), 8u);
    ASSERT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);
    std::uint32_t n = 0;
    std::memcpy (&n, static_cast<const char*> (saved.getData()) + 4, 4);
    n = juce::ByteOrder::swapIfBigEndian (n);
    const size_t frame = n + 9;
    const size_t B = saved.getSize();
    const size_t sizeField = B - kIdentifierSize - 8;
    ASSERT_GT (B, frame + 16 + kIdentifierSize);
    ASSERT_EQ (handedOn (saved), frame);
    ASSERT_EQ (readU64 (saved, frame), 0u);

    // What restoring the undamaged state gives.
    auto reference = load();
    ASSERT_NE (reference, nullptr);
    reference->setStateInformation (host.getData(), static_cast<int> (host.getSize()));
    const auto restored = snapshot (*reference);
    ASSERT_EQ (restored.program, 12);

    struct Case
    {
        std::string what;
        juce::MemoryBlock block;
        bool intact; // the plug-in's frame reaches it whole
    };
    std::vector<Case> cases;

    const auto withSize = [&] (std::uint64_t value)
    {
        auto b = saved;
        writeU64 (b, sizeField, value);
        return b;
    };

    // The size field: too big in every way a broken disk or an old bug makes
    // it, and sizes that fit but eat into (or exactly up to) the frame.
    struct SizeRow
    {
        const char* what;
        std::uint64_t value;
        bool intact;
    };
    const SizeRow sizes[] = {
        { "0", 0, true },
        { "1", 1, true },
        { "B-31 (nothing left for the plug-in)", B - 31, false },
        { "B-30", B - 30, true },
        { "B-23", B - 23, true },
        { "B-22", B - 22, true },
        { "B-1", B - 1, true },
        { "B", B, true },
        { "B+1", B + 1, true },
        { "2^31", 1ull << 31, true },
        { "2^32-1", 0xffffffffull, true },
        { "2^64-1", ~0ull, true },
        { "the frame without its zero byte", B - 31 - (frame - 1), true },
        { "one byte of text short", B - 31 - (frame - 2), false },
    };
    for (const auto& row : sizes)
        cases.push_back ({ std::string ("size field ") + row.what, withSize (row.value), row.intact });

    // Bits flipped anywhere in the trailer.
    juce::Random random (1414);
    for (int i = 0; i < 100; ++i)
    {
        auto b = saved;
        std::string what = "flipped";
        for (int flips = 1 + random.nextInt (3); --flips >= 0;)
        {
            const auto at = frame + static_cast<size_t> (random.nextInt (static_cast<int> (B - frame)));
            const int bit = random.nextInt (8);
            static_cast<std::uint8_t*> (b.getData())[at] ^= static_cast<std::uint8_t> (1u << bit);
            what += " byte " + std::to_string (at) + " bit " + std::to_string (bit);
        }
        cases.push_back ({ what, b, handedOn (b) >= frame - 1 });
    }

    // The block cut short anywhere in its last 64 bytes.
    for (size_t cut = B - 64; cut < B; ++cut)
    {
        juce::MemoryBlock b (saved.getData(), cut);
        cases.push_back ({ "cut to " + std::to_string (cut) + " bytes", b, handedOn (b) >= frame - 1 });
    }

    int restoredCount = 0, keptCount = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = load();
        ASSERT_NE (p, nullptr);
        p->setCurrentProgram (3);
        p->getParameters()[7]->setValueNotifyingHost (0.11f);
        settle (*p);
        const auto before = snapshot (*p);
        ASSERT_NE (before, restored);

        const auto damaged = withComponentState (host, c.block);
        p->setStateInformation (damaged.getData(), static_cast<int> (damaged.getSize()));

        const auto after = snapshot (*p);
        EXPECT_GE (after.program, 0);
        EXPECT_LE (after.program, 39);
        for (auto* prm : p->getParameters())
            EXPECT_TRUE (prm->getValue() >= 0.0f && prm->getValue() <= 1.0f) << prm->getName (100);

        if (c.intact)
            EXPECT_EQ (after, restored);
        else
            EXPECT_EQ (after, before);
        (c.intact ? restoredCount : keptCount)++;
    }

    // Both outcomes are exercised.
    EXPECT_GT (restoredCount, 0);
    EXPECT_GT (keptCount, 0);
}
