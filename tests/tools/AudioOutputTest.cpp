// ravlund-render's file writer on its own: each channel back from every
// format however many there are, and samples no integer can hold (NaN and
// the infinities) as silence in integer files and as they are in float ones.

#include "support/ToolRun.h"
#include "tools/ravlund-render/AudioOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using render::AudioOutput;
using render::SampleFormat;
using testsupport::Scratch;

constexpr double kRate = 48000.0;

struct Format
{
    const char* name;
    SampleFormat format;
};

// Each entry pairs a name with a FLAC flag and a bit depth.
const Format kFormats[] = {
    { "16-bit WAV", { false, 16 } }, { "24-bit WAV", { false, 24 } }, { "32-bit float WAV", { false, 32 } },
    { "16-bit FLAC", { true, 16 } }, { "24-bit FLAC", { true, 24 } },
};

juce::File write (const Scratch& scratch, const Format& f, const juce::AudioBuffer<float>& audio)
{
    // The name becomes the file name, so "24-bit FLAC" writes 24-bit-FLAC.flac; later calls with
    // the same format write that same path again.
    const auto target = scratch / (juce::String (f.name).replaceCharacter (' ', '-') + (f.format.flac ? ".flac" : ".wav"));
    auto created = AudioOutput::create (target, kRate, audio.getNumChannels(), f.format);
    if (auto* failure = render::failureOf (created))
    {
        ADD_FAILURE() << failure->message;
        // An empty File makes readBack find no reader and return an empty buffer, which the
        // channel-count check then fails.
        return {};
    }
    auto& out = *std::get<0> (created);

    // In two calls, as the tool writes block by block.
    const int half = audio.getNumSamples() / 2;
    // For 600 samples both halves are 300; an odd count puts the extra sample in the second.
    juce::AudioBuffer<float> first (audio.getNumChannels(), half), second (audio.getNumChannels(), audio.getNumSamples() - half);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        first.copyFrom (c, 0, audio, c, 0, half);
        second.copyFrom (c, 0, audio, c, half, second.getNumSamples());
    }
    EXPECT_TRUE (out.write (first, first.getNumSamples())) << out.failureMessage();
    EXPECT_TRUE (out.write (second, second.getNumSamples())) << out.failureMessage();
    // A failure from commit comes back as an optional value, reported here without stopping the
    // test.
    if (auto failure = out.commit())
        ADD_FAILURE() << failure->message;
    return target;
}

juce::AudioBuffer<float> readBack (const juce::File& file, bool flac)
{
    juce::AudioBuffer<float> audio;
    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    // Passing true hands the stream to the reader, which deletes it.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return audio;
    // The buffer takes its size from the file's header, so a wrong count in the file shows in the
    // checks that follow.
    audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}
} // namespace

// Each channel its own level and slope, so a channel read back in another's
// place, or missing, shows. Integers are dithered by up to a step either way.
TEST (RenderAudioOutput, EveryChannelComesBackInEachFormat)
{
    Scratch scratch;
    // Four channel counts by five formats make twenty round trips, each traced separately.
    for (const int channels : { 1, 2, 5, 8 })
        for (const auto& f : kFormats)
        {
            SCOPED_TRACE (juce::String (channels) + " channels, " + f.name);
            juce::AudioBuffer<float> audio (channels, 600);
            // Channel c starts at 0.1(c+1) and falls by 0.0005(c+1) a sample, repeating every 100
            // samples: channel 1 at sample 50 is 0.2 - 0.05 = 0.15.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (c, i, 0.1f * static_cast<float> (c + 1) - 0.0005f * static_cast<float> (i % 100) * static_cast<float> (c + 1));

            const auto back = readBack (write (scratch, f, audio), f.format.flac);
            ASSERT_EQ (back.getNumChannels(), channels);
            ASSERT_EQ (back.getNumSamples(), audio.getNumSamples());
            // One step is 2^(1-bits), a least significant bit at full scale: 2^-15 for 16 bits,
            // 2^-23 for 24; float files must match exactly.
            const float step = f.format.floating() ? 0.0f : std::ldexp (1.0f, 1 - f.format.bits);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    ASSERT_LE (std::abs (back.getSample (c, i) - audio.getSample (c, i)), 1.5f * step) << "channel " << c << ", sample " << i;
        }

    // No channels: refused before anything is written.
    const auto none = AudioOutput::create (scratch / "none.flac", kRate, 0, { true, 24 });
    EXPECT_NE (render::failureOf (none), nullptr);
    // The listing must not contain the name, so nothing was left behind.
    EXPECT_FALSE (scratch.listing().joinIntoString (" ").contains ("none")) << scratch.listing().joinIntoString (" ");
}

TEST (RenderAudioOutput, NonFiniteSamplesAreSilenceInIntegersAndKeptInFloat)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Eight samples: finite ones at both ends and between, plus quiet NaN of both signs, both
    // infinities and a signalling NaN.
    const float samples[] = { 0.5f, nan, inf, -inf, -nan, -0.25f, std::numeric_limits<float>::signaling_NaN(), 0.75f };
    constexpr int n = static_cast<int> (std::size (samples));

    // Left as listed, right in reverse.
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        audio.setSample (0, i, samples[i]);
        // Reversing the right side puts each sample at a different place on each channel, so a
        // swapped channel shows.
        audio.setSample (1, n - 1 - i, samples[i]);
    }

    Scratch scratch;
    for (const auto& f : kFormats)
    {
        SCOPED_TRACE (f.name);
        const auto file = write (scratch, f, audio);

        if (f.format.floating())
        {
            // Bit for bit, NaN payloads and signs too: the data chunk closes the file.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            ASSERT_GE (bytes.getSize(), sizeof (float) * 2 * n);
            // With n = 8 and two channels, the last 64 bytes are the samples, four bytes each,
            // frame after frame.
            const auto* data = static_cast<const char*> (bytes.getData()) + bytes.getSize() - sizeof (float) * 2 * n;
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    std::uint32_t written, given;
                    // Frame i, channel c sits at byte 4 × (2i + c) of that tail.
                    std::memcpy (&written, data + sizeof (float) * static_cast<std::size_t> (2 * i + c), sizeof written);
                    const float x = audio.getSample (c, i);
                    // Bit patterns are compared, not floats, since NaN never equals itself and its
                    // sign and payload must come through.
                    std::memcpy (&given, &x, sizeof given);
                    EXPECT_EQ (written, given) << "channel " << c << ", sample " << i;
                }
            continue;
        }

        const auto back = readBack (file, f.format.flac);
        ASSERT_EQ (back.getNumChannels(), 2);
        ASSERT_EQ (back.getNumSamples(), n);
        const float step = std::ldexp (1.0f, 1 - f.format.bits);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float given = audio.getSample (c, i);
                // Finite samples must land within 1.5 steps as above; non-finite ones, which no
                // integer holds, must read back as exact zero.
                if (std::isfinite (given))
                    EXPECT_NEAR (back.getSample (c, i), given, 1.5f * step) << "channel " << c << ", sample " << i;
                else
                    EXPECT_EQ (back.getSample (c, i), 0.0f) << "channel " << c << ", sample " << i << " was " << given;
            }
    }
}
