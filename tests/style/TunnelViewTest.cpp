#include "PixelHelpers.h"
#include "processor/ParameterLayout.h"
#include "processor/TailEstimate.h"
#include "style/RavlundColours.h"
#include "style/TunnelView.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

using testsupport::near;
using testsupport::render;

namespace
{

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
// before the first paint, is worked out again only once the controls have
// held still, and then is what the loop gives for the new controls and rate.
// (Closing the view mid-estimate: TailReadoutWorkerTest.)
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
        // However slow the run, the loop began only once the controls had held still.
        EXPECT_GE (readout.activity()->heldStillNs.load(), std::chrono::nanoseconds (TailReadout::kSteady).count())
            << "worked out before the controls held still";
        EXPECT_EQ (readout.activity()->estimates.load(), 2 + static_cast<int> (&step - steps)) << "one estimate per change";
    }
}

} // namespace

