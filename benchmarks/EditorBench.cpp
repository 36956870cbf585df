#include "editor/RavlundPanel.h"
#include "processor/RavlundProcessor.h"
#include "processor/TailEstimate.h"
#include "support/ProcessorHelpers.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <iterator>

// The panel's drawing costs: a full paint (opening the editor, or a host
// asking for everything), and one 33 ms timer tick with the repaints it asks
// for (the tunnel view and the 580 x 70 meter strip).

namespace
{

void startJuce()
{
    static juce::ScopedJuceInitialiser_GUI gui;
}

struct PanelOnItsOwn
{
    PanelOnItsOwn()
    {
        startJuce();
        processor.setCurrentProgram (27);
        processor.inputPeak = 0.4f;
        processor.wetPeak = 0.2f;
        processor.vakuumGain = 0.6f;
        panel.timerCallback();
    }

    RavlundProcessor processor;
    RavlundPanel panel { processor };
    juce::Image image { juce::Image::ARGB, 1000, 640, true };
};

void panelFullPaint (benchmark::State& state)
{
    PanelOnItsOwn p;
    for (auto _ : state)
    {
        juce::Graphics g (p.image);
        p.panel.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (p.image.getPixelAt (500, 320));
    }
}
BENCHMARK (panelFullPaint)->Unit (benchmark::kMicrosecond);

// One timer tick and the repaint of what it invalidates: the tunnel view
// and the meter strip.
void tick (PanelOnItsOwn& p)
{
    p.panel.timerCallback();
    for (auto area : { juce::Rectangle<int> (28, 96, 944, 212), juce::Rectangle<int> (300, 560, 580, 70) })
    {
        juce::Graphics g (p.image);
        g.reduceClipRegion (area);
        p.panel.paintEntireComponent (g, true);
    }
    benchmark::DoNotOptimize (p.image.getPixelAt (500, 200));
}

void panelTimerTick (benchmark::State& state)
{
    PanelOnItsOwn p;
    float peak = 0.0f;
    for (auto _ : state)
    {
        p.processor.wetPeak = (peak += 0.01f) > 0.3f ? (peak = 0.0f) : peak;
        tick (p);
    }
}
BENCHMARK (panelTimerTick)->Unit (benchmark::kMicrosecond);

// The same tick with the editor zoomed (argument: percent). The panel is
// drawn through the zoom's transform into an image of the zoomed size, as the
// window does; the 33 ms tick has a budget of 8 ms at 200 %.
void panelTimerTickZoomed (benchmark::State& state)
{
    PanelOnItsOwn p;
    const auto zoom = static_cast<float> (state.range (0)) / 100.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * zoom), juce::roundToInt (640 * zoom), true);
    float peak = 0.0f;
    for (auto _ : state)
    {
        p.processor.wetPeak = (peak += 0.01f) > 0.3f ? (peak = 0.0f) : peak;
        p.panel.timerCallback();

        for (auto area : { juce::Rectangle<int> (28, 96, 944, 212), juce::Rectangle<int> (300, 560, 580, 70) })
        {
            juce::Graphics g (image);
            g.reduceClipRegion ((area.toFloat() * zoom).getSmallestIntegerContainer());
            g.addTransform (juce::AffineTransform::scale (zoom));
            p.panel.paintEntireComponent (g, true);
        }
        benchmark::DoNotOptimize (image.getPixelAt (500, 200));
    }
}
BENCHMARK (panelTimerTickZoomed)->Arg (100)->Arg (150)->Arg (200)->Unit (benchmark::kMicrosecond);

// A host automating everything the "SVANS" readout depends on, at 192 kHz:
// every tick sees five new values. The readout is worked out off the message
// thread once they hold still, so a tick costs what it costs without it; the
// budget is 2 ms of the message thread's CPU. Argument 0 sweeps the whole
// range (the tunnel is drawn long and wide too), 1 moves every value by a
// thousandth around program 27 (the picture stays; what is left is the
// readout's share).
void panelTimerTickAutomated192k (benchmark::State& state)
{
    PanelOnItsOwn p;
    p.processor.setRateAndBufferSizeDetails (192000.0, 512);
    const bool sweep = state.range (0) == 0;
    const char* ids[] = { "lengd", "diameter", "kondens", "skarv", "sirap" };
    float from[5], to[5];
    for (int k = 0; k < 5; ++k)
        from[k] = to[k] = testsupport::plain (p.processor, ids[k]);
    if (sweep)
    {
        const float lo[5] = { 5.0f, 600.0f, 0.0f, 1.0f, 0.0f }, hi[5] = { 85.0f, 150.0f, 1.0f, 0.0f, 40.0f };
        std::copy (std::begin (lo), std::end (lo), from);
        std::copy (std::begin (hi), std::end (hi), to);
    }
    else
        for (auto& v : to)
            v += 0.001f;

    int step = 0;
    for (auto _ : state)
    {
        const float x = sweep ? static_cast<float> (step++ % 100) / 100.0f : static_cast<float> (step++ % 2);
        for (int k = 0; k < 5; ++k)
            testsupport::setPlain (p.processor, ids[k], from[k] + (to[k] - from[k]) * x);
        tick (p);
    }
}
BENCHMARK (panelTimerTickAutomated192k)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// From the last change of the controls (handed over by a repaint) until the
// readout shows the loop's figure for them, at 192 kHz, alternating between
// the default room and the longest-ringing one. The goal is 300 ms;
// "wrong" counts settled figures that are not the loop's; the time shown is
// the mean, "slowest_ms" the slowest.
void tailReadoutSettles192k (benchmark::State& state)
{
    PanelOnItsOwn p;
    p.processor.setRateAndBufferSizeDetails (192000.0, 512);
    auto& readout = p.panel.getTunnel().getTailReadout();
    ravlund::TailEstimator estimator (192000.0f);
    const float rooms[2][5] = { { 29.0f, 220.0f, 0.4f, 0.5f, 12.0f }, { 85.0f, 600.0f, 0.0f, 1.0f, 40.0f } };
    int round = 0, wrong = 0;
    double slowest = 0.0;
    for (auto _ : state)
    {
        const auto& r = rooms[round++ % 2];
        const char* ids[] = { "lengd", "diameter", "kondens", "skarv", "sirap" };
        for (int k = 0; k < 5; ++k)
            testsupport::setPlain (p.processor, ids[k], r[k]);

        const auto start = std::chrono::steady_clock::now();
        {
            juce::Graphics g (p.image);
            g.reduceClipRegion (juce::Rectangle<int> (28, 96, 944, 212));
            p.panel.paintEntireComponent (g, true);
        }
        const bool settled = readout.waitUntilSettled (std::chrono::seconds (10));
        const double took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (took);
        slowest = std::max (slowest, took);

        const float expected = estimator.estimate (testsupport::plain (p.processor, "lengd"), testsupport::plain (p.processor, "diameter"),
                                                   testsupport::plain (p.processor, "kondens"), testsupport::plain (p.processor, "skarv"),
                                                   testsupport::plain (p.processor, "sirap"));
        if (! settled || ! juce::exactlyEqual (readout.latest(), expected))
            ++wrong;
    }
    state.counters["wrong"] = wrong;
    state.counters["slowest_ms"] = slowest * 1000.0;
}
BENCHMARK (tailReadoutSettles192k)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);

} // namespace

