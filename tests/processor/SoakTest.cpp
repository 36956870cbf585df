// A seeded, randomised soak of the whole processor: sample rates, block sizes,
// bus layouts, parameter and program changes between blocks, and hostile
// input. Every block must come out finite, below full scale and free of
// subnormals, without allocating or locking. A failure names its seed.

#include "support/ProcessorHelpers.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Set = juce::AudioChannelSet;

// oneNaN and oneInf are quiet noise with a single bad sample planted afterwards. nanBlock and
// hugeBlock fill every sample.
enum class Input { silence, noise, fullScaleNoise, dc, subnormal, oneNaN, oneInf, nanBlock, hugeBlock };
constexpr Input kInputs[] = { Input::silence, Input::noise,  Input::fullScaleNoise, Input::dc,      Input::subnormal,
                              Input::oneNaN,  Input::oneInf, Input::nanBlock,       Input::hugeBlock };

// Writes every channel of the buffer, including those past the output count.
void fill (juce::AudioBuffer<float>& b, Input kind, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    const int n = b.getNumSamples();
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
        {
            float v = 0.0f;
            switch (kind)
            {
                case Input::silence:        v = 0.0f; break;
                case Input::noise:          v = 0.3f * unit (rng); break;
                // A random square wave of exactly ±1.
                case Input::fullScaleNoise: v = unit (rng) > 0.0f ? 1.0f : -1.0f; break;
                case Input::dc:             v = 0.8f; break;
                // Seven times the smallest subnormal is still subnormal.
                case Input::subnormal:      v = std::numeric_limits<float>::denorm_min() * 7.0f; break;
                case Input::oneNaN:
                case Input::oneInf:         v = 0.3f * unit (rng); break;
                case Input::nanBlock:       v = std::numeric_limits<float>::quiet_NaN(); break;
                // Alternates -1e30 and +1e30 sample by sample.
                case Input::hugeBlock:      v = (i % 2 != 0 ? 1.0f : -1.0f) * 1.0e30f; break;
            }
            b.setSample (c, i, v);
        }

    // Only channel 0 gets the bad sample, at a random index in [0, n). The caller never passes n =
    // 0.
    if (kind == Input::oneNaN || kind == Input::oneInf)
        b.setSample (0, static_cast<int> (rng() % static_cast<unsigned> (n)),
                     kind == Input::oneNaN ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());
}

// The first block-invariant that fails, or an empty string.
std::string checkBlock (const juce::AudioBuffer<float>& b, int outs, const RavlundProcessor& p)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float v = b.getSample (c, i);
            if (! std::isfinite (v))
                return "non-finite output";
            if (std::abs (v) >= 1.0f)
                return "output at or above full scale";
            if (std::fpclassify (v) == FP_SUBNORMAL)
                return "subnormal output";
            if (c >= outs && ! juce::exactlyEqual (v, 0.0f))
                return "a channel past the outputs is not silent";
        }
    // The published meters and values must stay finite even after NaN or infinite input.
    for (float published : { p.inputPeak.load(), p.wetPeak.load(), p.vakuumGain.load(), p.insugMs.load() })
        if (! std::isfinite (published))
            return "non-finite published value";
    return {};
}
} // namespace

// Runs 3 seeds × 5 rates × 4 layouts, giving 60 cases of 40 blocks each.
TEST (Soak, RandomisedHostsNeverBreakTheInvariants)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const std::pair<Set, Set> layouts[] = { { Set::stereo(), Set::stereo() }, { Set::mono(), Set::stereo() },
                                            { Set::stereo(), Set::mono() },   { Set::mono(), Set::mono() } };
    const int fixedSizes[] = { 1, 31, 32, 33, 64, 512, 4096 };

    for (unsigned seed = 1; seed <= 3; ++seed)
        for (double rate : rates)
            for (const auto& [in, out] : layouts)
            {
                // For example, seed 2 at 48000 Hz from mono to stereo gives 2000 + 480 + 12 =
                // 2492, which the trace prints for replay.
                const unsigned caseSeed = seed * 1000u + static_cast<unsigned> (rate / 100.0) + static_cast<unsigned> (in.size() * 10 + out.size());
                std::mt19937 rng (caseSeed);
                SCOPED_TRACE ("seed " + std::to_string (caseSeed) + ", " + std::to_string (rate) + " Hz, "
                              + in.getDescription().toStdString() + " -> " + out.getDescription().toStdString());

                RavlundProcessor p;
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (in);
                layout.outputBuses.add (out);
                ASSERT_TRUE (p.setBusesLayout (layout));

                const int announced = fixedSizes[rng() % std::size (fixedSizes)];
                p.prepareToPlay (rate, announced);

                // One buffer serves both buses, so it needs the larger channel count.
                const int channels = std::max (in.size(), out.size());
                juce::AudioBuffer<float> buffer (channels, 8192);
                juce::MidiBuffer midi;

                for (int block = 0; block < 40; ++block)
                {
                    // Between blocks, what a host and a user do.
                    switch (rng() % 6)
                    {
                        case 0: p.setCurrentProgram (static_cast<int> (rng() % 40)); break;
                        case 1:
                        case 2:
                        {
                            auto* prm = p.getParameters()[static_cast<int> (rng() % 11)];
                            prm->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
                            break;
                        }
                        default: break;
                    }

                    int size = 0;
                    // Case 2 always exceeds the announced size by 1 to 3000 samples, and the
                    // default repeats it exactly.
                    switch (rng() % 4)
                    {
                        case 0: size = fixedSizes[rng() % std::size (fixedSizes)]; break;
                        case 1: size = 1 + static_cast<int> (rng() % 2000); break;
                        case 2: size = announced + 1 + static_cast<int> (rng() % 3000); break; // longer than announced
                        default: size = announced; break;
                    }
                    // Never longer than the 8192-sample buffer.
                    size = std::min (size, 8192);

                    // The view is built before the guard starts counting, so its setup is not
                    // charged to processBlock.
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, size);
                    fill (view, kInputs[rng() % std::size (kInputs)], rng);

                    // Allocations and locks only have to be zero within the announced size, while
                    // the output checks apply to every block.
                    const bool withinAnnounced = size <= announced;
                    testsupport::RealtimeGuard guard;
                    p.processBlock (view, midi);
                    const int allocations = guard.allocations() + guard.frees();
                    const int locks = guard.locks();

                    if (withinAnnounced)
                    {
                        ASSERT_EQ (allocations, 0) << "block " << block << " of " << size;
                        ASSERT_EQ (locks, 0) << "block " << block << " of " << size;
                    }
                    const auto problem = checkBlock (view, out.size(), p);
                    ASSERT_EQ (problem, "") << "block " << block << " of " << size;
                }
            }
}

TEST (Soak, StaticParametersGiveTheSameOutputWhateverTheBlocks)
{
    // Renders program 27 at 48 kHz over 9600 samples of noise whose last 4800 are silenced, so the
    // effect's tail is compared too.
    auto render = [] (const std::vector<int>& blocks)
    {
        RavlundProcessor p;
        p.setCurrentProgram (27);
        p.prepareToPlay (48000.0, 4096);

        std::mt19937 rng (77);
        juce::AudioBuffer<float> audio (2, 9600);
        fill (audio, Input::noise, rng);
        for (int i = 4800; i < 9600; ++i)
            audio.setSample (0, i, 0.0f), audio.setSample (1, i, 0.0f);

        juce::MidiBuffer midi;
        for (int start = 0, b = 0; start < audio.getNumSamples(); ++b)
        {
            // Cycles through the block list and trims the last block to what remains. For the
            // reference, 9600 splits into 4096, 4096 and 1408.
            const int n = std::min (blocks[static_cast<size_t> (b) % blocks.size()], audio.getNumSamples() - start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, n);
            p.processBlock (view, midi);
            start += n;
        }
        return audio;
    };

    const auto reference = render ({ 4096 });
    for (const auto& blocks : std::vector<std::vector<int>> { { 1 }, { 31 }, { 32 }, { 33 }, { 512 }, { 7, 300, 1, 64, 2000 } })
    {
        const auto other = render (blocks);
        // Compares samples for exact equality, so splitting blocks must not change any arithmetic.
        // The message shows only the first block size of the list.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ (other.getSample (c, i), reference.getSample (c, i)) << "blocks of " << blocks[0] << ", sample " << i;
    }
}
