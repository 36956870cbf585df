// The "SVANS" readout's worker thread: whatever the host sends, one
// estimate per change and then rest; and closing the view while an estimate
// runs stops it at its next window. Built into the Release suite and into
// the ThreadSanitizer build's thread tests.

#include "PixelHelpers.h"
#include "style/TailReadout.h"
#include "style/TunnelView.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TailReadout::Inputs aRoom()
{
    return { 29.0f, 220.0f, 0.4f, 0.5f, 12.0f, 48000.0f };
}

const struct
{
    const char* name;
    std::function<void (TailReadout::Inputs&)> change;
} nonFinite[] = {
    { "lengd NaN", [] (auto& in) { in.lengd = nan; } },
    { "lengd -NaN", [] (auto& in) { in.lengd = -nan; } },
    { "diameter +inf", [] (auto& in) { in.diameter = inf; } },
    { "kondens -inf", [] (auto& in) { in.kondens = -inf; } },
    { "skarv and sirap NaN", [] (auto& in) { in.skarv = in.sirap = nan; } },
    { "rate NaN", [] (auto& in) { in.sampleRate = nan; } },
    { "rate +inf", [] (auto& in) { in.sampleRate = inf; } },
};
} // namespace

// A NaN never equals itself as a float; the readout compares bits, so a host
// sending one gets one estimate and a worker at rest, whether the editor
// paints on (each paint hands the same inputs over) or stops painting.
TEST (TailReadoutWorker, NonFiniteInputsSettleWithOneEstimate)
{
    for (const auto& row : nonFinite)
        for (bool painting : { true, false })
        {
            SCOPED_TRACE (std::string (row.name) + (painting ? ", painting on" : ", handed over once"));
            TailReadout readout (aRoom());
            const auto activity = readout.activity();
            ASSERT_EQ (activity->estimates.load(), 1); // the constructor's

            auto in = aRoom();
            row.change (in);
            readout.seconds (in);
            for (int paint = 0; painting && activity->estimates.load() < 2 && paint < 4000; ++paint)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                readout.seconds (in);
            }
            ASSERT_TRUE (readout.waitUntilSettled (std::chrono::seconds (20)));
            EXPECT_EQ (activity->estimates.load(), 2);
            EXPECT_TRUE (std::isfinite (readout.latest())) << readout.latest();

            // More paints with the same inputs wake nothing.
            for (int paint = 0; paint < 50; ++paint)
                readout.seconds (in);
            EXPECT_TRUE (readout.waitUntilSettled (std::chrono::milliseconds (0)));
            EXPECT_EQ (activity->estimates.load(), 2);
            EXPECT_EQ (activity->cutShort.load(), 0);
        }
}

// The editor closes while the worker is mid-estimate (the longest room at
// 192 kHz rings the tunnel for seconds of audio): the close stops that
// estimate at its next window instead of waiting for its end, and the
// worker is gone when the view is. Should an estimate end before the close
// reaches it, the round is run again.
TEST (TailReadoutWorker, ClosingTheViewMidEstimateStopsTheWorker)
{
    RavlundProcessor processor;
    processor.setRateAndBufferSizeDetails (192000.0, 256);
    testsupport::setPlain (processor, "kondens", 0.0f);

    int cut = 0;
    for (int round = 0; round < 5 && cut == 0; ++round)
    {
        testsupport::setPlain (processor, "lengd", 80.0f);
        auto view = std::make_unique<TunnelView> (processor);
        view->setSize (944, 212);
        const auto activity = view->getTailReadout().activity();

        testsupport::setPlain (processor, "lengd", 85.0f);
        testsupport::render (view->getWidth(), view->getHeight(), [&] (juce::Graphics& g) { view->paint (g); });
        for (int wait = 0; ! activity->estimating.load() && activity->estimates.load() < 2 && wait < 20000; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_TRUE (activity->estimating.load() || activity->estimates.load() == 2) << "the worker never started";

        view.reset();

        EXPECT_FALSE (activity->workerRunning.load());
        EXPECT_FALSE (activity->estimating.load());
        EXPECT_EQ (activity->estimates.load() + activity->cutShort.load(), 2) << "the constructor's estimate and the one under way";
        cut += activity->cutShort.load();
    }
    EXPECT_EQ (cut, 1) << "closed mid-estimate, the worker stops at its next window";
}
