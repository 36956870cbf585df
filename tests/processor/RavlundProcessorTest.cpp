/*
 * Checks RavlundProcessor as a host meets it: its name, tail and buses, the tempo-synced intake
 * time, when parameter writes take effect, the values it publishes through atomics, the mapping of
 * mono buses, odd block sizes and non-finite input, subnormal flushing, real-time behaviour of
 * processBlock, and bypass. The anonymous-namespace helpers make seeded noise, check buffers for
 * NaN and infinity, and feed a buffer through processBlock in slices. Each test builds its own
 * processor and calls prepareToPlay before any processBlock; the comparing tests render the same
 * seeded input twice and demand bit-identical output.
 */
#include "support/ProcessorHelpers.h"
#include "support/RealtimeGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using testsupport::param;
using testsupport::plain;
using testsupport::setPlain;

namespace
{
using Set = juce::AudioChannelSet;

// Fills every channel with uniform samples in [-amplitude, amplitude) from a Mersenne Twister
// seeded by seed, so one seed gives the same buffer each time within a build; render comparisons
// such as the two calls with seed 13 depend on that.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

// Returns false at the first NaN or infinity; a buffer with no channels or no samples counts as
// finite.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// Slices audio into consecutive blocks of blockSize, the last one shorter: 3000 samples at 256
// give eleven blocks of 256 and one of 184. blockSize must be positive or the loop never advances.
// One empty MidiBuffer is reused for every call.
void processInBlocks (RavlundProcessor& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, audio.getNumSamples() - start);
        // This AudioBuffer constructor refers to the existing channel pointers at an offset
        // instead of copying, so processBlock writes its output straight back into audio.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}
} // namespace

TEST (RavlundProcessor, IdentityTowardsTheHost)
{
    RavlundProcessor p;
    EXPECT_EQ (p.getName(), "RAVLUND");
    // Four seconds of tail let a host keep rendering after the input stops.
    EXPECT_EQ (p.getTailLengthSeconds(), 4.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (RavlundProcessor, BusLayouts)
{
    struct Row { Set in, out; bool supported; };
    // Mono or stereo on either side is accepted in every combination; surround, disabled and
    // discrete two-channel sets are rejected on either side.
    const Row rows[] = {
        { Set::stereo(), Set::stereo(), true },  { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },    { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::create5point1(), false }, { Set::create5point1(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false }, { Set::stereo(), Set::disabled(), false },
        { Set::discreteChannels (2), Set::stereo(), false },
    };

    RavlundProcessor p;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), row.supported)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }

    // A layout with no input bus at all, not a disabled one, must also be refused.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInput));
}

TEST (RavlundProcessor, IntakeTimeFollowsTheHostTempo)
{
    struct Row { const char* synk; std::optional<double> bpm; float insugMs; };
    // Worked: a quarter note at 120 bpm lasts 60000/120 = 500 ms, so "1/8" gives 250 and "1/16"
    // 125; at 30 bpm the tempo is held at 40, giving 60000/40/2 = 750; at 400 it is held at 300,
    // giving 100; with no tempo ever reported 124 bpm is used; "FRI" keeps the 77 ms set by hand.
    const Row rows[] = {
        { "1/8", 120.0, 250.0f },   { "1/8", 30.0, 750.0f },  // tempo held at 40
        { "1/8", 400.0, 100.0f },   { "1/16", 120.0, 125.0f }, // tempo held at 300
        { "1/4", 120.0, 500.0f },   { "1/32", 60.0, 125.0f },
        { "1/4", std::nullopt, 240000.0f / 124.0f / 4.0f },   // never a tempo: 124 bpm
        { "FRI", 120.0, 77.0f },    { "FRI", 400.0, 77.0f },
    };

    for (const auto& row : rows)
    {
        RavlundProcessor p;
        testsupport::FixedTempo head;
        head.bpm = row.bpm;
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 64);
        setPlain (p, "insug", 77.0f);
        // "synk" is set through its text so the row's division names are read the way a user would
        // type them.
        param (p, "synk").setValueNotifyingHost (param (p, "synk").getValueForText (row.synk));

        auto audio = noise (2, 64, 1);
        processInBlocks (p, audio, 64);
        EXPECT_NEAR (p.insugMs.load(), row.insugMs, 1.0e-3f) << row.synk;
    }

    // A tempo that was reported once is kept when it stops coming, and a
    // non-finite tempo is not taken.
    RavlundProcessor p;
    testsupport::FixedTempo head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 64);
    param (p, "synk").setValueNotifyingHost (param (p, "synk").getValueForText ("1/4"));
    auto audio = noise (2, 64, 1);
    // 60 bpm at "1/4" gives 1000 ms; the following blocks with no tempo and with a NaN tempo must
    // both leave the 1000 ms from the last good tempo in place.
    for (auto bpm : { std::optional<double> (60.0), std::optional<double>(), std::optional<double> (std::nan ("")) })
    {
        head.bpm = bpm;
        processInBlocks (p, audio, 64);
        EXPECT_NEAR (p.insugMs.load(), 1000.0f, 1.0e-3f);
    }
}

TEST (RavlundProcessor, ValuesSetBeforeTheFirstBlockAreWhereTheSoundStarts)
{
    // An LV2 host sets its ports after instantiation, which prepares; a VST3
    // host may restore a state after activation. Either way the first block
    // sounds as if the values had been there at prepareToPlay: no glide.
    const auto render = [] (bool setBeforePrepare)
    {
        RavlundProcessor p;
        const auto set = [&p] { setPlain (p, "lengd", 70.0f); setPlain (p, "blandning", 0.9f); setPlain (p, "niva", -6.0f); };
        if (setBeforePrepare)
            set();
        p.prepareToPlay (48000.0, 256);
        if (! setBeforePrepare)
            set();
        auto audio = noise (2, 4096, 13);
        processInBlocks (p, audio, 256);
        return audio;
    };

    // One render sets the values before prepareToPlay and one after; any glide from stale smoothed
    // values would make some sample differ.
    const auto before = render (true), after = render (false);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < before.getNumSamples(); ++i)
            ASSERT_EQ (before.getSample (ch, i), after.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST (RavlundProcessor, PublishedValues)
{
    RavlundProcessor p;
    // Before any block the peaks read zero, the ducking gain unity and insugMs 121, the default of
    // "insug".
    EXPECT_EQ (p.inputPeak.load(), 0.0f);
    EXPECT_EQ (p.wetPeak.load(), 0.0f);
    EXPECT_EQ (p.vakuumGain.load(), 1.0f);
    EXPECT_EQ (p.insugMs.load(), 121.0f);

    p.prepareToPlay (48000.0, 512);
    setPlain (p, "vakuum", 1.0f);
    // Noise at 0.9 amplitude is loud enough to drive the ducking gain below 0.1 when "vakuum" is
    // 1.
    auto hit = noise (2, 512, 2, 0.9f);
    processInBlocks (p, hit, 512);

    EXPECT_GT (p.inputPeak.load(), 0.5f);
    EXPECT_LT (p.vakuumGain.load(), 0.1f) << "a loud input ducks the room fully at vakuum 1";

    // A block of no samples changes nothing, not even the published values.
    const float published[] = { p.inputPeak.load(), p.wetPeak.load(), p.vakuumGain.load(), p.insugMs.load() };
    setPlain (p, "insug", 300.0f);
    param (p, "synk").setValueNotifyingHost (0.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A note-on is put in so the test can see the MIDI buffer emptied even when no samples are
    // processed.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    p.processBlock (empty, midi);
    const float after[] = { p.inputPeak.load(), p.wetPeak.load(), p.vakuumGain.load(), p.insugMs.load() };
    EXPECT_TRUE (std::equal (std::begin (published), std::end (published), std::begin (after)));
    EXPECT_TRUE (midi.isEmpty()) << "the MIDI buffer is always emptied";
}

TEST (RavlundProcessor, MonoBusesMapOntoTheStereoChain)
{
    // Reference: stereo in and out, the same signal on both sides.
    auto run = [] (Set in, Set out, const juce::AudioBuffer<float>& input)
    {
        RavlundProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_TRUE (p.setBusesLayout (layout));
        p.setCurrentProgram (21);
        p.prepareToPlay (44100.0, 256);
        auto audio = input;
        processInBlocks (p, audio, 256);
        return audio;
    };

    auto stereoInput = noise (2, 4096, 3);
    auto monoInput = noise (1, 4096, 4);
    juce::AudioBuffer<float> monoOnBoth (2, 4096);
    monoOnBoth.copyFrom (0, 0, monoInput, 0, 0, 4096);
    monoOnBoth.copyFrom (1, 0, monoInput, 0, 0, 4096);

    // Mono in feeds both sides of the chain.
    juce::AudioBuffer<float> monoInStereoBuffer (2, 4096);
    monoInStereoBuffer.copyFrom (0, 0, monoInput, 0, 0, 4096);
    // The reference feeds the mono signal to both sides, so mono input matches it only if the
    // processor copies channel 0 onto channel 1 rather than using the host's cleared spare
    // channel.
    monoInStereoBuffer.clear (1, 0, 4096); // the host's spare channel holds nothing useful
    const auto monoIn = run (Set::mono(), Set::stereo(), monoInStereoBuffer);
    const auto reference = run (Set::stereo(), Set::stereo(), monoOnBoth);
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_EQ (monoIn.getSample (0, i), reference.getSample (0, i)) << i;
        ASSERT_EQ (monoIn.getSample (1, i), reference.getSample (1, i)) << i;
    }

    // Mono out averages the two processed sides.
    auto monoOutBuffer = stereoInput;
    const auto monoOut = run (Set::stereo(), Set::mono(), monoOutBuffer);
    const auto stereo = run (Set::stereo(), Set::stereo(), stereoInput);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (monoOut.getSample (0, i), 0.5f * stereo.getSample (0, i) + 0.5f * stereo.getSample (1, i)) << i;
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (monoOut.getSample (1, i), 0.0f) << "channels past the outputs are cleared";
}

TEST (RavlundProcessor, OddBlocksAndNonFiniteInput)
{
    RavlundProcessor p;
    p.prepareToPlay (48000.0, 64);

    // A block longer than announced, then blocks of one sample.
    auto longBlock = noise (2, 3000, 5);
    // Prepared for 64 samples, the processor is handed 3000 at once and must cope without
    // overrunning.
    processInBlocks (p, longBlock, 3000);
    EXPECT_TRUE (allFinite (longBlock));
    auto tiny = noise (2, 40, 6);
    // A block size of one makes forty separate processBlock calls.
    processInBlocks (p, tiny, 1);
    EXPECT_TRUE (allFinite (tiny));

    // One NaN and one infinity in the input: the output stays finite and the
    // plug-in keeps making sound afterwards.
    auto poisoned = noise (2, 512, 7);
    poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 300, std::numeric_limits<float>::infinity());
    processInBlocks (p, poisoned, 64);
    EXPECT_TRUE (allFinite (poisoned));

    auto after = noise (2, 48000, 8);
    processInBlocks (p, after, 512);
    EXPECT_TRUE (allFinite (after));
    // An RMS above 0.05 over the last half second shows the room recovered from the NaN and
    // infinity instead of staying silent or stuck.
    EXPECT_GT (after.getRMSLevel (0, 24000, 24000), 0.05f);
    EXPECT_TRUE (std::isfinite (p.inputPeak.load()) && std::isfinite (p.wetPeak.load()) && std::isfinite (p.vakuumGain.load()));
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (after.getMagnitude (c, 0, 48000), 1.0f);
}

// Input between one and two times the smallest normal float keeps the room
// awake while nearly every value inside it falls into the subnormal range:
// a tail that, left alone, takes x86-64 a slow assist per operation. The
// processor flushes around every block on x86-64 and aarch64 alike, so that
// tail runs as any other and nothing subnormal comes out; the engine run
// without flushing shows that this input does produce subnormals. (What the
// tail costs is measured by BM_TunnelSubnormalRange against BM_TunnelClean.)
TEST (RavlundProcessor, ATailInTheSubnormalRangeIsFlushedOnEveryMachine)
{
    constexpr int kSamples = 24000;
    std::vector<float> left (kSamples), right (kSamples);
    testsupport::fillJustAboveSubnormal (left, right);
    const auto count = [] (const float* x, auto&& which) { return std::count_if (x, x + kSamples, which); };
    const auto subnormal = [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; };

    {
        auto l = left, r = right;
        ravlund::TunnelEngine engine;
        // Running the bare engine with default Params and no flush setting proves the input really
        // reaches the subnormal range, so the zero count below means something.
        engine.prepare (48000.0, ravlund::Params {});
        engine.process (l.data(), r.data(), kSamples, ravlund::Params {});
        ASSERT_GT (count (l.data(), subnormal) + count (r.data(), subnormal), kSamples / 10)
            << "unflushed, this input should leave the room in the subnormal range";
    }

    RavlundProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, kSamples);
    std::copy (left.begin(), left.end(), audio.getWritePointer (0));
    std::copy (right.begin(), right.end(), audio.getWritePointer (1));
    processInBlocks (p, audio, 512);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (count (audio.getReadPointer (c), subnormal), 0) << "channel " << c;
        // More than a tenth of the samples must stay non-zero, so the result is not reached by
        // silencing the output.
        EXPECT_GT (count (audio.getReadPointer (c), [] (float v) { return ! juce::exactlyEqual (v, 0.0f); }), kSamples / 10)
            << "channel " << c << ": the room stayed awake";
    }
}

TEST (RavlundProcessor, AudioThreadNeitherAllocatesNorLocks)
{
    RavlundProcessor p;
    testsupport::FixedTempo head;
    head.bpm = 98.0;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);

    auto audio = noise (2, 512, 9);
    juce::MidiBuffer midi;
    // Block sizes include the prepared 512, a single sample and sizes either side of 32, so
    // different lengths are exercised.
    for (int size : { 512, 1, 31, 32, 33, 500 })
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, 0, size);
        // The guard is created inside the loop, so its counts cover only this one processBlock
        // call.
        testsupport::RealtimeGuard guard;
        p.processBlock (view, midi);
        EXPECT_EQ (guard.allocations(), 0) << size;
        EXPECT_EQ (guard.frees(), 0) << size;
        EXPECT_EQ (guard.locks(), 0) << size;
    }

    // The guard does see what it is meant to see.
    testsupport::RealtimeGuard guard;
    std::vector<float> grow;
    grow.resize (1000);
    EXPECT_GT (guard.allocations(), 0);
}

TEST (RavlundProcessor, BypassPassesTheDryInputAndRestartsFromSilence)
{
    struct Row { Set in, out; };
    const Row rows[] = { { Set::stereo(), Set::stereo() }, { Set::mono(), Set::stereo() },
                         { Set::stereo(), Set::mono() }, { Set::mono(), Set::mono() } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ((row.in.getDescription() + " -> " + row.out.getDescription()).toStdString());
        auto makeProcessor = [&row]
        {
            auto p = std::make_unique<RavlundProcessor>();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (row.in);
            layout.outputBuses.add (row.out);
            EXPECT_TRUE (p->setBusesLayout (layout));
            p->setCurrentProgram (11);
            p->prepareToPlay (48000.0, 256);
            return p;
        };

        auto p = makeProcessor();
        auto ringing = noise (2, 4096, 10);
        // 4096 samples of noise leave a ringing tail in the room before the bypass.
        processInBlocks (*p, ringing, 256); // fill the tunnel with a tail

        const int ins = row.in.size(), outs = row.out.size();
        auto input = noise (2, 512, 11);
        auto bypassed = input;
        juce::MidiBuffer midi;
        p->processBlockBypassed (bypassed, midi);

        for (int i = 0; i < 512; ++i)
        {
            const float left = input.getSample (0, i);
            // With a mono input only channel 0 carries signal, so the expected right side is the
            // left sample.
            const float right = ins > 1 ? input.getSample (1, i) : left;
            if (outs == 2)
            {
                ASSERT_EQ (bypassed.getSample (0, i), left);
                ASSERT_EQ (bypassed.getSample (1, i), right);
            }
            else
            {
                // Bypass with a mono output gives the same half-and-half mix as processing does,
                // and clears the spare channel.
                ASSERT_EQ (bypassed.getSample (0, i), 0.5f * left + 0.5f * right);
                ASSERT_EQ (bypassed.getSample (1, i), 0.0f);
            }
        }

        // After the bypass the output is what a freshly prepared instance
        // makes of the same input: no stale tail.
        auto resumed = noise (2, 2048, 12);
        auto fresh = resumed;
        processInBlocks (*p, resumed, 256);
        // A new instance with the same layout and program is the reference; the bypassed one must
        // match it exactly, which it can only do if bypass cleared the old tail.
        auto reference = makeProcessor();
        processInBlocks (*reference, fresh, 256);
        for (int c = 0; c < outs; ++c)
            for (int i = 0; i < 2048; ++i)
                ASSERT_EQ (resumed.getSample (c, i), fresh.getSample (c, i)) << c << ", " << i;
    }
}
