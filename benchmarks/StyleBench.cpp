#include "processor/ParameterLayout.h"
#include "processor/RavlundProcessor.h"
#include "processor/TailEstimate.h"
#include "style/RavlundColours.h"
#include "style/RavlundLookAndFeel.h"
#include "style/TunnelView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

// Fonts and the message manager, once for the run; this thread becomes the
// message thread, as the editor's is.
void startJuce()
{
    static juce::ScopedJuceInitialiser_GUI gui;
}

// Time per iteration as a fraction of a budget: 1.0 means the budget is used up.
// (The library labels an inverted rate with "s"; the figure is a plain ratio.)
benchmark::Counter shareOf (double budgetSeconds)
{
    // budget * iterations / elapsed, inverted: elapsed per iteration / budget.
    return benchmark::Counter (budgetSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One repaint of the editor's tunnel, everything in play: split, glow, ducking.
void tunnelViewPaint (benchmark::State& state)
{
    startJuce();
    RavlundProcessor processor;
    auto& skarv = *processor.apvts.getParameter (ravlund::ids::skarv);
    skarv.setValueNotifyingHost (skarv.convertTo0to1 (0.6f));

    TunnelView view (processor);
    view.setSize (944, 212);
    view.level = 0.7f;
    view.vakuumGain = 0.8f;

    juce::Image image (juce::Image::ARGB, 944, 212, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paint (g);
    }
    state.counters["of_2ms_target"] = shareOf (0.002);
    state.counters["of_33ms_period"] = shareOf (0.033);
}
BENCHMARK (tunnelViewPaint)->Unit (benchmark::kMicrosecond);

// The "SVANS" readout worked out once more by the readout's worker, with
// its buffers already sized: the default room, and the longest-ringing one
// (lengd 85, bare walls, the full band delay), at 48 and 192 kHz.
void tailReadout (benchmark::State& state)
{
    const bool longest = state.range (0) != 0;
    ravlund::TailEstimator estimator (static_cast<float> (state.range (1)));
    for (auto _ : state)
        benchmark::DoNotOptimize (longest ? estimator.estimate (85.0f, 600.0f, 0.0f, 1.0f, 40.0f)
                                          : estimator.estimate (29.0f, 220.0f, 0.4f, 0.5f, 12.0f));
    state.counters["of_33ms_period"] = shareOf (0.033);
}
BENCHMARK (tailReadout)->ArgsProduct ({ { 0, 1 }, { 48000, 192000 } })->Unit (benchmark::kMicrosecond);

// One card knob (96 x 76) with its value arc and glow.
void knobDraw (benchmark::State& state)
{
    startJuce();
    RavlundLookAndFeel laf;
    juce::Slider slider;
    slider.getProperties().set ("accent", (juce::int64) RavlundColours::cold.getARGB());

    juce::Image image (juce::Image::ARGB, 96, 76, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        laf.drawRotarySlider (g, 0, 0, 96, 76, 0.63f, 1.25f * juce::MathConstants<float>::pi,
                              2.75f * juce::MathConstants<float>::pi, slider);
    }
    state.counters["of_2ms_target"] = shareOf (0.002);
}
BENCHMARK (knobDraw)->Unit (benchmark::kMicrosecond);

} // namespace
