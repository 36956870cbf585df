#include "PixelHelpers.h"
#include "processor/ParameterLayout.h"
#include "processor/TailEstimate.h"
#include "style/RavlundColours.h"
#include "style/TunnelView.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using testsupport::near;
using testsupport::render;

namespace
{
using namespace std::chrono_literals;

// A clock for the tail readout that moves only when the test moves it, and
// that tells the test when the readout's worker has read it.
class SteppedClock
{
public:
    TailReadout::Clock source()
    {
        return [this] { return now(); };
    }

    void advance (std::chrono::nanoseconds by)
    {
        const std::lock_guard<std::mutex> guard (lock);
        time += by;
        workerReads = 0;
    }

    // True once the worker has read the time since the last advance. It
    // reads it under the readout's lock and decides, wait or start, before
    // letting go of that lock.
    bool workerHasLooked()
    {
        std::unique_lock<std::mutex> guard (lock);
        return read.wait_for (guard, 20s, [this] { return workerReads > 0; });
    }

private:
    std::chrono::steady_clock::time_point now()
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (std::this_thread::get_id() != owner)
        {
            ++workerReads;
            read.notify_all();
        }
        return time;
    }

    std::mutex lock;
    std::condition_variable read;
    std::chrono::steady_clock::time_point time {};
    int workerReads = 0;
    const std::thread::id owner = std::this_thread::get_id();
};

TEST (TunnelReadouts, NumberFormats)
{
    using TV = TunnelView;
    const auto amber = RavlundColours::amber, text = RavlundColours::text, rust = RavlundColours::rust;

    const struct
    {
        TV::Readout readout;
        const char* expected;
        juce::Colour colour;
    } rows[] = {
        // Each delay right-aligned in five characters after the two fixed spaces.
        { TV::pipe (0, 29.0f), "R1   11.0 ms", text },
        { TV::pipe (1, 29.0f), "R2   17.0 ms", text },
        { TV::pipe (2, 29.0f), "R3   29.0 ms", amber }, // the base pipe
        { TV::pipe (3, 29.0f), "R4   43.0 ms", text },
        { TV::pipe (3, 85.0f), "R4  126.0 ms", text },
        { TV::pipe (0, 5.0f), "R1    1.9 ms", text },
        { TV::split (0.5f), "6.5 / 9.5 ms", text },
        { TV::split (1.0f), "13.0 / 19.0 ms", text },
        { TV::split (0.0f), "0.0 / 0.0 ms", text },
        { TV::resonance (220.0f), "220 Hz", amber },
        { TV::resonance (220.5f), "220 Hz", amber }, // ties go to even
        { TV::resonance (221.5f), "222 Hz", amber },
        { TV::tail (0.46f), "ca 0.5 s", text },
        { TV::tail (1.04f), "ca 1.0 s", text },
        { TV::tail (0.08f), "ca 0.1 s", text },
        { TV::intake (121.0f), "121 ms", text },
        { TV::intake (483.87f), "484 ms", text },
        { TV::ducking (1.0f), "0 %", text },
        { TV::ducking (0.6f), "40 %", text },
        { TV::ducking (0.59f), "41 %", rust }, // deep ducking turns rust
        { TV::ducking (0.0f), "100 %", rust },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.readout.text.toStdString(), row.expected);
        EXPECT_EQ (row.readout.colour, row.colour) << row.expected;
    }
}

// The editor's tunnel: 944 x 212, tunnel area (200, 10, 544, 192) centred at
// (472, 106). At the highest resonance the outer ring is 326.4 x 137.1, so its
// top edge runs straight along y = 37.5 between x = 371 and 573.
struct Tunnel
{
    RavlundProcessor processor;
    TunnelView view { processor };

    explicit Tunnel (int width = 944, int height = 212)
    {
        view.setSize (width, height);
        set (ravlund::ids::diameter, 600.0f);
    }

    void set (const char* id, float plain) { testsupport::setPlain (processor, id, plain); }

    juce::Image draw()
    {
        return render (view.getWidth(), view.getHeight(), [&] (juce::Graphics& g) { view.paint (g); });
    }

    static constexpr int kRingTop = 37;
};

TEST (TunnelView, RingTintAndBrightness)
{
    const struct
    {
        float kondens, level, vakuumGain;
        float towardsCold, alpha;
    } rows[] = {
        { 0.0f, 1.0f, 1.0f, 0.0f, 0.75f },     // dry walls: amber, loud and undimmed
        { 0.5f, 1.0f, 1.0f, 0.425f, 0.75f },
        { 1.0f, 1.0f, 1.0f, 0.85f, 0.75f },    // soaked: most of the way to cold
        { 0.0f, 0.0f, 1.0f, 0.0f, 0.225f },    // silence rests at brightness 0.3
        { 0.4f, 1.0f, 0.0f, 0.34f, 0.40875f }, // full ducking dims a loud tunnel to 0.545
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "kondens " << row.kondens << " level " << row.level << " gain " << row.vakuumGain);
        Tunnel t;
        t.set (ravlund::ids::kondens, row.kondens);
        t.view.level = row.level;
        t.view.vakuumGain = row.vakuumGain;

        const auto tint = RavlundColours::amber.interpolatedWith (RavlundColours::cold, row.towardsCold);
        const auto expected = RavlundColours::well.overlaidWith (tint.withAlpha (row.alpha));
        const auto image = t.draw();
        EXPECT_TRUE (near (image.getPixelAt (400, Tunnel::kRingTop), expected));
        EXPECT_TRUE (near (image.getPixelAt (540, Tunnel::kRingTop), expected));
    }
}

// The seam is a dark band straight down the middle, over the rings.
TEST (TunnelView, SeamOnlyAboveAFiftiethOfSplit)
{
    for (const float skarv : { 0.0f, 0.02f, 0.05f, 1.0f })
    {
        SCOPED_TRACE (skarv);
        Tunnel t;
        t.set (ravlund::ids::skarv, skarv);
        t.view.level = 1.0f;
        const auto image = t.draw();

        const auto ring = image.getPixelAt (430, Tunnel::kRingTop);
        const auto middle = image.getPixelAt (471, Tunnel::kRingTop);
        if (skarv > 0.02f)
            EXPECT_TRUE (near (middle, ring.overlaidWith (RavlundColours::well.withAlpha (0.5f + 0.5f * skarv))));
        else
            EXPECT_TRUE (near (middle, ring)) << "only the halves' clip edge may show";
    }
}

TEST (TunnelView, NoRingsInAViewTooNarrowForATunnel)
{
    for (const int width : { 399, 944 })
    {
        SCOPED_TRACE (width);
        Tunnel quiet (width), loud (width);
        loud.view.level = 1.0f; // brightens every ring and the glow, nothing else
        const bool same = testsupport::sameImage (quiet.draw(), loud.draw());
        EXPECT_EQ (same, width < 400);
    }

    Tunnel narrow (399);
    const auto image = narrow.draw();
    EXPECT_TRUE (near (image.getPixelAt (199, 0), juce::Colour (0xff33363c))) << "outline";
    EXPECT_TRUE (near (image.getPixelAt (199, 204), RavlundColours::well)) << "background";
}

// "SVANS" is worked out on the readout's own thread: the figure is there
// before the first paint, and once worked out again is what the loop gives
// for the new controls and rate. (When it starts: the next test. Closing the
// view mid-estimate: TailReadoutWorkerTest.)
TEST (TunnelView, TailReadoutReadyAtOnceThenFollowsControlsAndRate)
{
    RavlundProcessor processor;
    processor.setCurrentProgram (27);
    processor.setRateAndBufferSizeDetails (96000.0, 256);
    auto expected = [&] (float rate)
    {
        using testsupport::plain;
        return ravlund::TailEstimator (rate).estimate (plain (processor, "lengd"), plain (processor, "diameter"),
                                                       plain (processor, "kondens"), plain (processor, "skarv"), plain (processor, "sirap"));
    };

    TunnelView view { processor };
    view.setSize (944, 212);
    auto& readout = view.getTailReadout();
    EXPECT_EQ (readout.latest(), expected (96000.0f));

    const auto paint = [&] { render (view.getWidth(), view.getHeight(), [&] (juce::Graphics& g) { view.paint (g); }); };

    const struct
    {
        float lengd, kondens;
        double rate;
    } steps[] = { { 85.0f, 0.0f, 96000.0 }, { 85.0f, 0.0f, 44100.0 }, { 12.0f, 0.9f, 44100.0 } };
    for (const auto& step : steps)
    {
        testsupport::setPlain (processor, "lengd", step.lengd);
        testsupport::setPlain (processor, "kondens", step.kondens);
        processor.setRateAndBufferSizeDetails (step.rate, 256);
        paint();
        ASSERT_TRUE (readout.waitUntilSettled (std::chrono::seconds (20)));
        EXPECT_EQ (readout.latest(), expected (static_cast<float> (step.rate))) << step.lengd << " ms at " << step.rate << " Hz";
        EXPECT_EQ (readout.activity()->estimates.load(), 2 + static_cast<int> (&step - steps)) << "one estimate per change";
    }
}

// A drag that keeps moving "Längd" starts no estimate, however long it goes
// on; once the knob rests for TailReadout::kSteady, one starts, for where it
// came to rest. The test moves the readout's clock itself, so a slow machine
// changes nothing here.
TEST (TunnelView, TailEstimateWaitsForTheControlsToHoldStill)
{
    SteppedClock clock; // outlives the view's worker
    RavlundProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    TunnelView view { processor, clock.source() };
    view.setSize (944, 212);
    auto& readout = view.getTailReadout();
    const auto activity = readout.activity();
    const auto paint = [&] { render (view.getWidth(), view.getHeight(), [&] (juce::Graphics& g) { view.paint (g); }); };

    // What the worker has started by the time it last read the clock. Taking
    // the readout's lock (through waitUntilSettled) waits for its choice.
    const auto startedAnEstimate = [&]
    {
        EXPECT_TRUE (clock.workerHasLooked()) << "the worker never looked at the clock";
        EXPECT_FALSE (readout.waitUntilSettled (0ms)) << "a change is waiting";
        return activity->estimating.load() || activity->estimates.load() > 1 || activity->cutShort.load() > 0;
    };

    // Eight moves, each half of kSteady after the last: four times kSteady
    // since the first.
    constexpr int kMoves = 8;
    for (int move = 0; move < kMoves; ++move)
    {
        testsupport::setPlain (processor, "lengd", 20.0f + 5.0f * static_cast<float> (move));
        paint();
        clock.advance (TailReadout::kSteady / 2);
        EXPECT_FALSE (startedAnEstimate()) << "started while the knob moved, at move " << move;
    }

    // At rest, a moment short of kSteady: still waiting.
    paint();
    clock.advance (TailReadout::kSteady / 2 - 1ms);
    EXPECT_FALSE (startedAnEstimate()) << "started before the knob had rested for kSteady";

    // kSteady: one estimate, of where the knob rests.
    clock.advance (1ms);
    ASSERT_TRUE (readout.waitUntilSettled (20s));
    EXPECT_EQ (activity->estimates.load(), 2) << "the constructor's, then one";
    EXPECT_EQ (activity->cutShort.load(), 0);
    using testsupport::plain;
    EXPECT_EQ (readout.latest(), ravlund::TailEstimator (48000.0f).estimate (plain (processor, "lengd"), plain (processor, "diameter"),
                                                                          plain (processor, "kondens"), plain (processor, "skarv"),
                                                                          plain (processor, "sirap")));
}

} // namespace
