// The built RAVLUND.lv2 instantiated the way LV2 hosts do it: its library
// opened by hand, the host's features and options built here. Hosts differ in
// how they pass the block length; every way a real host passes it must give
// an instance, and what cannot work is refused with a reason on stderr.

#include "support/Lv2Host.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/atom/atom.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/buf-size/buf-size.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/core/lv2.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/options/options.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/patch/patch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

using testsupport::Lv2Host;

namespace
{
// Opens the shared library named in the bundle's manifest and keeps its first descriptor; if
// dlopen or dlsym fails, `descriptor` stays nullptr, which the test checks before anything else.
struct Lv2Library
{
    Lv2Library()
    {
        const juce::File bundle { RAVLUND_LV2_BUNDLE };
        // LV2 hands a plug-in its bundle path with a trailing separator, so instantiate gets it
        // that way too.
        bundlePath = bundle.getFullPathName() + "/";
        const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
        // The binary's path is the text between "lv2:binary <" and the next ">", taken relative to
        // the bundle directory.
        const auto binary = bundle.getChildFile (manifest.fromFirstOccurrenceOf ("lv2:binary <", false, false).upToFirstOccurrenceOf (">", false, false));
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr)
            if (auto entry = reinterpret_cast<const LV2_Descriptor* (*) (std::uint32_t)> (dlsym (library, "lv2_descriptor")))
                descriptor = entry (0);
    }

    // Every instance made from `descriptor` must be cleaned up before this runs, since cleanup
    // calls into the library; the test declares `lib` first so it is destroyed last.
    ~Lv2Library()
    {
        if (library != nullptr)
            dlclose (library);
    }

    juce::String bundlePath;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
};

// What the plug-in writes to stderr while `action` runs.
template <typename Action>
std::string stderrOf (Action&& action)
{
    // Flushed first so that output buffered before the call is not captured.
    std::fflush (stderr);
    // A copy of the real stderr descriptor, to put back afterwards.
    const int saved = dup (2);
    std::FILE* capture = std::tmpfile();
    // Redirecting descriptor 2 itself catches writes from the plug-in's library as well as this
    // program's stdio.
    dup2 (fileno (capture), 2);
    action();
    // Flushed again before restoring, so buffered text from `action` lands in the capture file.
    std::fflush (stderr);
    dup2 (saved, 2);
    close (saved);

    std::string text;
    std::rewind (capture);
    for (int c; (c = std::fgetc (capture)) != EOF;)
        text += static_cast<char> (c);
    std::fclose (capture);
    return text;
}

// One instance with its ports connected: audio 0-1 in, 2-3 out, then the
// event input and output, latency, freewheeling and enabled.
struct Lv2Instance
{
    // Connects the event ports and the three control outputs once and activates; audio ports are
    // connected in run() because their buffers change size there.
    Lv2Instance (const LV2_Descriptor& d, LV2_Handle h, Lv2Host& host) : descriptor (d), handle (h)
    {
        in.assign (2, {});
        out.assign (2, {});
        // An empty input sequence: its size covers only the body header, so it carries no events.
        events.atom = { sizeof (LV2_Atom_Sequence_Body), host.map (LV2_ATOM__Sequence) };
        events.body = { 0, 0 };
        objectType = host.map (LV2_ATOM__Object);
        patchSet = host.map (LV2_PATCH__Set);
        chunkType = host.map (LV2_ATOM__Chunk);
        // 65536 eight-byte words, 524288 bytes in all.
        reply.resize (1 << 16);
        descriptor.connect_port (handle, 4, &events);
        descriptor.connect_port (handle, 5, reply.data());
        descriptor.connect_port (handle, 6, &latency);
        descriptor.connect_port (handle, 7, &freewheeling);
        descriptor.connect_port (handle, 8, &enabled);
        descriptor.activate (handle);
    }

    // Deactivate comes before cleanup, the order LV2 requires.
    ~Lv2Instance()
    {
        descriptor.deactivate (handle);
        descriptor.cleanup (handle);
    }

    // Runs `length` samples of a burst and returns how many property messages the plug-in sent.
    int run (std::uint32_t length, float level)
    {
        // Seeded by the length, so a given length always gets the same noise; samples fall in
        // [-level/2, level/2), and a level of 0 gives silence.
        juce::Random rng (static_cast<juce::int64> (length));
        for (int c = 0; c < 2; ++c)
        {
            in[(size_t) c].resize (length);
            out[(size_t) c].assign (length, 0.0f);
            for (auto& s : in[(size_t) c])
                s = level * (rng.nextFloat() - 0.5f);
            // Reconnected on every call because resize and assign may have moved the buffers.
            descriptor.connect_port (handle, (std::uint32_t) c, in[(size_t) c].data());
            descriptor.connect_port (handle, (std::uint32_t) c + 2, out[(size_t) c].data());
        }

        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (reply.data());
        // The host announces the space it offers as the atom's size, here 65536 - 8 = 65528 bytes,
        // well inside the buffer; the plug-in overwrites this with the sequence it writes.
        sequence->atom = { static_cast<std::uint32_t> (reply.size() - sizeof (LV2_Atom)), chunkType };
        descriptor.run (handle, length);

        // The events follow the sequence's body header, each padded to 8 bytes.
        int sent = 0;
        const auto* bytes = reinterpret_cast<const char*> (&sequence->body);
        // Each step is the 16-byte event header plus the body rounded up to 8: a 20-byte body
        // advances `at` by 16 + 24 = 40.
        for (std::uint32_t at = sizeof (LV2_Atom_Sequence_Body); at < sequence->atom.size;)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (bytes + at);
            // Only Object atoms of type patch:Set count as property messages.
            if (event->body.type == objectType && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == patchSet)
                ++sent;
            at += static_cast<std::uint32_t> (sizeof (LV2_Atom_Event)) + ((event->body.size + 7u) & ~7u);
        }
        return sent;
    }

    // Looks only at the output of the latest run().
    bool outputFinite() const
    {
        for (const auto& channel : out)
            for (float s : channel)
                if (! std::isfinite (s))
                    return false;
        return true;
    }

    float peak() const
    {
        float p = 0.0f;
        for (const auto& channel : out)
            for (float s : channel)
                p = std::max (p, std::abs (s));
        return p;
    }

    // A reference: the descriptor must outlive the instance.
    const LV2_Descriptor& descriptor;
    LV2_Handle handle;
    std::vector<std::vector<float>> in, out;
    LV2_Atom_Sequence events {};
    // Using uint64_t elements gives the buffer the 8-byte alignment atoms need.
    std::vector<std::uint64_t> reply; // 8-byte aligned, as atoms are
    float latency = 0.0f, freewheeling = 0.0f, enabled = 1.0f;
    LV2_URID objectType = 0, patchSet = 0, chunkType = 0;
};
} // namespace

// Audacity passes maxBlockLength as an 8-byte atom:Int; jalv and Ardour a
// 4-byte one; some hosts only the nominal length.
TEST (Lv2Host, EveryWayAHostPassesTheBlockLength)
{
    Lv2Library lib;
    ASSERT_NE (lib.descriptor, nullptr) << dlerror();

    Lv2Host host;
    // URIDs from the host's map, so they match what the plug-in maps through the same feature.
    const auto maxBlock = host.map (LV2_BUF_SIZE__maxBlockLength), nominal = host.map (LV2_BUF_SIZE__nominalBlockLength);
    const auto intType = host.map (LV2_ATOM__Int), longType = host.map (LV2_ATOM__Long), floatType = host.map (LV2_ATOM__Float);

    // A `key` of 0 means the row passes no option; `refusal` is text expected on stderr when
    // instantiation must fail.
    struct Row
    {
        const char* what;
        LV2_URID key;
        std::uint32_t size;
        LV2_URID type;
        std::int64_t value;
        bool bounded, withOptions;
        std::uint32_t runLength;
        const char* refusal; // nullptr: it starts
    };
    // The Float row's `value` is unused; it passes the float 300 held in `asFloat` and runs 300
    // samples.
    const Row rows[] = {
        { "maxBlockLength, 4-byte Int", maxBlock, 4, intType, 512, true, true, 512, nullptr },
        { "maxBlockLength, 8-byte Int", maxBlock, 8, intType, 512, true, true, 512, nullptr },
        { "maxBlockLength, Long", maxBlock, 8, longType, 512, true, true, 512, nullptr },
        { "only nominalBlockLength", nominal, 4, intType, 256, true, true, 256, nullptr },
        { "maxBlockLength as a Float", maxBlock, 4, floatType, 0, true, true, 300, nullptr },
        { "run() longer than announced", maxBlock, 4, intType, 64, true, true, 1000, nullptr },
        { "no block length", 0, 0, 0, 0, true, true, 0, "no usable block length" },
        { "a block length of 0", maxBlock, 4, intType, 0, true, true, 0, "no usable block length" },
        { "a 2-byte Int", maxBlock, 2, intType, 512, true, true, 0, "no usable block length" },
        { "no boundedBlockLength", maxBlock, 4, intType, 512, false, true, 0, LV2_BUF_SIZE__boundedBlockLength },
        { "no options", maxBlock, 4, intType, 512, true, false, 0, LV2_OPTIONS__options },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        // The value in the width the row gives it, little-endian like the host's memory.
        std::int64_t storage = row.value;
        float asFloat = 300.0f;
        // Float rows point at `asFloat`; all others at `storage`, whose leading bytes hold the
        // value.
        const void* value = row.type == floatType ? static_cast<const void*> (&asFloat) : static_cast<const void*> (&storage);
        if (row.size == 4 && row.type != floatType)
        {
            // For a 4-byte row the int32 goes into the first four bytes; with 512 these already
            // hold it, since `storage` starts as 512.
            const auto narrow = static_cast<std::int32_t> (row.value);
            std::memcpy (&storage, &narrow, 4);
        }
        else if (row.size == 2)
        {
            const auto narrow = static_cast<std::int16_t> (row.value);
            std::memcpy (&storage, &narrow, 2);
        }

        // The list ends with an all-zero entry; a row without a key passes only that entry, an
        // empty list.
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, row.key, row.size, row.type, row.key != 0 ? value : nullptr },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        // The map feature is always given; boundedBlockLength and options only as the row says,
        // and the array is null-terminated as LV2 requires.
        const LV2_Feature map { LV2_URID__map, &host.mapFeature }, bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (row.key != 0 ? options : options + 1) };
        std::vector<const LV2_Feature*> features { &map };
        if (row.bounded)
            features.push_back (&bounded);
        if (row.withOptions)
            features.push_back (&optionsFeature);
        features.push_back (nullptr);

        LV2_Handle handle = nullptr;
        // Instantiation runs under capture so a refusal's reason can be checked.
        const auto said = stderrOf ([&] { handle = lib.descriptor->instantiate (lib.descriptor, 48000.0, lib.bundlePath.toRawUTF8(), features.data()); });

        if (row.refusal != nullptr)
        {
            // A refusal must give no handle and name its cause after the common prefix.
            EXPECT_EQ (handle, nullptr);
            EXPECT_NE (said.find ("RAVLUND (LV2): cannot start:"), std::string::npos) << said;
            EXPECT_NE (said.find (row.refusal), std::string::npos) << said;
            // Cleans up any handle a refusing row still produced, so the loop can go on.
            if (handle != nullptr)
                lib.descriptor->cleanup (handle);
            continue;
        }

        ASSERT_NE (handle, nullptr) << said;
        // The instance cleans itself up at the end of each iteration, before `lib` closes.
        Lv2Instance instance (*lib.descriptor, handle, host);

        // The values are control ports, left unconnected here as they may
        // be: nothing is sent as a property message.
        EXPECT_EQ (instance.run (row.runLength, 0.5f), 0);
        EXPECT_TRUE (instance.outputFinite());
        // The second run feeds silence, so any output comes from the first block's tail.
        EXPECT_EQ (instance.run (row.runLength, 0.0f), 0);
        EXPECT_TRUE (instance.outputFinite());
        // Measured on the silent block, since run() clears the outputs before each call.
        EXPECT_GT (instance.peak(), 1.0e-5f) << "the tail rings on into the silent block";
    }
}
