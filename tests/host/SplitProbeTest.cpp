// A call longer than the block size the host announced runs as blocks of
// that size inside the VST3 wrapper (our JUCE patch). Each block must see
// what it would have seen had the host cut the call itself: its own MIDI
// events at positions counted from its start, and the play head moved on to
// its first sample; the MIDI the plug-in gives back must reach the host from
// every block, at the block's place in the call. RAVLUND has no MIDI and
// reads only the tempo, so a probe plug-in built with the same wrapper
// reports what each block got (tests/host/probe).

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
struct Transport : juce::AudioPlayHead
{
    std::int64_t time = 0;
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (time);
        info.setTimeInSeconds (static_cast<double> (time) / 48000.0);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (0.0);
        return info;
    }
};

std::unique_ptr<juce::AudioPluginInstance> loadProbe (int announced)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, RAVLUND_SPLIT_PROBE_BUNDLE);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, announced, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}
} // namespace

TEST (Vst3LongCall, EachBlockGetsItsOwnEventsAndPlayHead)
{
    constexpr int announced = 256;
    auto probe = loadProbe (announced);
    ASSERT_NE (probe, nullptr) << RAVLUND_SPLIT_PROBE_BUNDLE;
    probe->enableAllBuses();
    probe->prepareToPlay (48000.0, announced);
    ASSERT_EQ (probe->getTotalNumOutputChannels(), 2);

    Transport transport;
    probe->setPlayHead (&transport);

    // Calls of the announced size and longer ones, with notes on the blocks'
    // edges and inside them; the play head runs on across the calls.
    const struct
    {
        int length;
        std::vector<int> notes;
    } calls[] = { { 1000, { 0, 255, 256, 600, 999 } }, { announced, { 17 } }, { 3 * announced + 1, { 511, 512, 768 } } };

    for (const auto& call : calls)
    {
        juce::AudioBuffer<float> audio (2, call.length);
        audio.clear();
        juce::MidiBuffer midi;
        for (int note : call.notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), note);
        const auto startTime = transport.time;
        const auto startPpq = transport.ppq;

        probe->processBlock (audio, midi);

        std::vector<std::pair<int, int>> expected, received; // (position, controller 1 or note)
        for (int start = 0; start < call.length; start += announced)
            expected.emplace_back (start, -1);
        for (int note : call.notes)
            expected.emplace_back (note, 60);
        for (const auto event : midi)
        {
            const auto m = event.getMessage();
            received.emplace_back (event.samplePosition, m.isController() ? -1 : m.getNoteNumber());
        }
        std::sort (expected.begin(), expected.end());
        std::sort (received.begin(), received.end());
        EXPECT_EQ (received, expected) << call.length << "-sample call";

        int wrongTime = 0, wrongPpq = 0;
        for (int i = 0; i < call.length; ++i)
        {
            const auto blockStart = i - i % announced;
            wrongTime += juce::exactlyEqual (audio.getSample (0, i), static_cast<float> (startTime + i)) ? 0 : 1;
            const auto ppq = startPpq + blockStart / 48000.0 * 2.0; // 120 bpm: two quarter notes a second
            wrongPpq += std::abs (audio.getSample (1, i) - static_cast<float> (ppq)) < 1.0e-5f ? 0 : 1;
        }
        EXPECT_EQ (wrongTime, 0) << call.length << "-sample call: the time in samples at each block's start";
        EXPECT_EQ (wrongPpq, 0) << call.length << "-sample call: the musical position at each block's start";

        transport.time += call.length;
        transport.ppq += call.length / 48000.0 * 2.0;
    }
    probe->releaseResources();
}
