#include "editor/RavlundPanel.h"
#include "processor/RavlundProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

void panelTimerTick (benchmark::State& state)
{
    PanelOnItsOwn p;
    float peak = 0.0f;
    for (auto _ : state)
    {
        p.processor.wetPeak = (peak += 0.01f) > 0.3f ? (peak = 0.0f) : peak;
        p.panel.timerCallback();

        // What the tick invalidates: the tunnel view and the meter strip.
        for (auto area : { juce::Rectangle<int> (28, 96, 944, 212), juce::Rectangle<int> (300, 560, 580, 70) })
        {
            juce::Graphics g (p.image);
            g.reduceClipRegion (area);
            p.panel.paintEntireComponent (g, true);
        }
        benchmark::DoNotOptimize (p.image.getPixelAt (500, 200));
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

} // namespace
