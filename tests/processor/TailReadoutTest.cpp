// The "SVANS" readout against the tunnel's real decay: the wet impulse
// response of every factory program, the corners of the room and a set of
// random rooms, rendered through the processor and measured as a listener
// would (Schroeder T30 of both channels' energy).

#include "processor/Presets.h"
#include "processor/TunnelCoefficients.h"
#include "support/ProcessorHelpers.h"
#include "support/RealtimeGuard.h"
#include "processor/DecayAnalysis.h"
#include "processor/TailEstimate.h"
#include "style/TunnelView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <cstdio>
#include <random>

using testsupport::plain;
using testsupport::setPlain;

namespace
{
constexpr double kFs = 48000.0;
constexpr int kBlock = 512;

// Unit impulse through the processor as it is set up now, at one mix.
juce::AudioBuffer<float> impulseResponse (RavlundProcessor& p, float blandning, int length)
{
    setPlain (p, "blandning", blandning);
    p.prepareToPlay (kFs, kBlock);

    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    audio.setSample (0, 0, 1.0f);
    audio.setSample (1, 0, 1.0f);

    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += kBlock)
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, std::min (kBlock, length - start));
        p.processBlock (view, midi);
    }
    return audio;
}

struct Room
{
    std::string name;
    std::function<void (RavlundProcessor&)> setUp;
};

std::vector<Room> rooms()
{
    std::vector<Room> all;

    for (int i = 0; i < ravlund::kNumPresets; ++i)
        all.push_back ({ "program " + std::to_string (i) + " " + ravlund::kPresets[i].name,
                         [i] (RavlundProcessor& p) { p.setCurrentProgram (i); } });

    for (float lengd : { 5.0f, 85.0f })
        for (float kondens : { 0.0f, 1.0f })
            all.push_back ({ "lengd " + std::to_string (lengd) + " kondens " + std::to_string (kondens),
                             [=] (RavlundProcessor& p)
                             {
                                 setPlain (p, "lengd", lengd);
                                 setPlain (p, "kondens", kondens);
                             } });

    std::mt19937 rng (20261213);
    auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    for (int i = 0; i < 20; ++i)
    {
        const float values[] = { uniform (5, 85), uniform (150, 600), uniform (0, 1), uniform (0, 40), uniform (0, 1), uniform (0, 1) };
        all.push_back ({ "random " + std::to_string (i),
                         [=] (RavlundProcessor& p)
                         {
                             const char* ids[] = { "lengd", "diameter", "kondens", "sirap", "rost", "skarv" };
                             for (int k = 0; k < 6; ++k)
                                 setPlain (p, ids[k], values[k]);
                         } });
    }
    return all;
}
} // namespace

TEST (TailReadout, FollowsTheMeasuredDecayOfTheWetSignal)
{
    juce::ScopedNoDenormals noDenormals;
    // The largest error, as a share of the measured T30, per kind of room.
    std::map<std::string, std::pair<double, std::string>> worst;
    ravlund::TailEstimator estimator (static_cast<float> (kFs));

    for (const auto& room : rooms())
    {
        RavlundProcessor p;
        room.setUp (p);
        setPlain (p, "vakuum", 0.0f); // no ducking: the wet path does not depend on the mix

        const float readout = estimator.estimate (plain (p, "lengd"), plain (p, "diameter"), plain (p, "kondens"), plain (p, "skarv"),
                                                  plain (p, "sirap"));
        // Long enough for the curve to fall 35 dB and meet no floor, even if
        // the readout were short by half.
        const int length = static_cast<int> (kFs * std::clamp (1.5 * readout + 0.5, 1.0, 4.0));

        const auto both = impulseResponse (p, 0.5f, length);
        const auto dry = impulseResponse (p, 0.0f, length);
        juce::AudioBuffer<float> wet (both);
        for (int c = 0; c < 2; ++c)
            wet.addFrom (c, 0, dry, c, 0, length, -1.0f);

        const auto curve = ravlund::decay::decayCurve (ravlund::decay::energyOf (wet.getReadPointer (0), wet.getReadPointer (1),
                                                               static_cast<std::size_t> (length)), kFs);
        const auto measured = ravlund::decay::t30 (curve);
        ASSERT_TRUE (measured.has_value()) << room.name;

        const double error = std::abs (readout - *measured);
        const double allowed = 0.15 * *measured;
        EXPECT_LE (error, allowed) << room.name << ": readout " << readout << " s, measured T30 " << *measured << " s";

        // What the tunnel view shows for this room is that estimate, to a
        // tenth of a second.
        {
            TunnelView view (p);
            char shown[32];
            std::snprintf (shown, sizeof (shown), "ca %.1f s", static_cast<double> (readout));
            EXPECT_EQ (TunnelView::tail (view.getTailReadout().latest()).text.toStdString(), shown) << room.name;
        }

        auto& kind = worst[room.name.substr (0, room.name.find (' '))];
        if (error / *measured >= kind.first)
            kind = { error / *measured, room.name + ": readout " + std::to_string (readout) + " s, measured " + std::to_string (*measured) + " s" };
    }
    for (const auto& [kind, w] : worst)
        std::printf ("%s: largest error %.1f %% of T30 (%s)\n", kind.c_str(), w.first * 100.0, w.second.c_str());
}

// The estimator is built once and run again and again: each run allocates
// nothing and starts from silence, so it gives what a fresh one gives.
TEST (TailReadout, EstimatorReusedAllocatesNothingAndForgetsTheLastRoom)
{
    const struct
    {
        float lengd, diameter, kondens, skarv, sirap;
    } rooms[] = { { 85.0f, 600.0f, 0.0f, 1.0f, 40.0f }, { 5.0f, 150.0f, 1.0f, 0.0f, 0.0f }, { 29.0f, 220.0f, 0.4f, 0.5f, 12.0f },
                  { 85.0f, 600.0f, 0.0f, 1.0f, 40.0f } };
    for (float rate : { 44100.0f, 192000.0f })
    {
        ravlund::TailEstimator estimator (rate);
        for (const auto& r : rooms)
        {
            float reused = 0.0f;
            int allocations = 0;
            {
                testsupport::RealtimeGuard guard;
                reused = estimator.estimate (r.lengd, r.diameter, r.kondens, r.skarv, r.sirap);
                allocations = guard.allocations();
            }
            EXPECT_EQ (allocations, 0) << r.lengd << " ms at " << rate << " Hz";
            EXPECT_EQ (reused, ravlund::estimatedDecayTime (r.lengd, r.diameter, r.kondens, r.skarv, r.sirap, rate))
                << r.lengd << " ms at " << rate << " Hz";
        }
    }
}
