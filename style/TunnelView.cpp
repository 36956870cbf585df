/*
 * Paints the tunnel picture and its two read-out columns straight from the processor's parameters
 * on each paint. The tunnel fills the middle, kSide pixels in from either edge, with each half
 * clipped and drifting its own way with skarv. The static read-out builders turn a value into text
 * and a colour, separately from where it is drawn. Only the tail figure is not computed during
 * paint: it comes from the TailReadout worker, which is handed fresh inputs every time.
 */
#include "TunnelView.h"

#include "RavlundColours.h"
#include "RavlundFonts.h"
#include "processor/ParameterLayout.h"
#include "processor/RavlundProcessor.h"
#include "processor/TunnelCoefficients.h"
#include "sprak/Oversattning.h"

#include <algorithm>
#include <utility>

using namespace RavlundColours;

namespace
{
    constexpr int kRings = 18;
    constexpr float kSide = 200.0f;  // the text columns' share on either side
    constexpr float kColumn = 170.0f;

    float clamp01 (float v) { return std::clamp (v, 0.0f, 1.0f); }

    float plain (RavlundProcessor& p, const char* id)
    {
        // A parameter id the tree does not hold reads as 0 rather than failing.
        const auto* raw = p.apvts.getRawParameterValue (id);
        return raw != nullptr ? raw->load() : 0.0f;
    }

    void caption (juce::Graphics& g, const juce::String& text, float x, float y, juce::Justification j)
    {
        g.setColour (grey);
        g.setFont (ravlundFont (10.0f, true, 0.24f));
        g.drawText (sprak::tr (text), juce::Rectangle<float> (x, y, kColumn, 14.0f), j, true);
    }

    void value (juce::Graphics& g, const TunnelView::Readout& r, float x, float y, juce::Justification j)
    {
        g.setColour (r.colour);
        g.setFont (ravlundValueFont (13.0f));
        g.drawText (sprak::tr (r.text), juce::Rectangle<float> (x, y, kColumn, 18.0f), j, true);
    }
} // namespace

TunnelView::TunnelView (RavlundProcessor& p, TailReadout::Clock clock) : processor (p), tailReadout (tailInputs(), std::move (clock)) {}

TunnelView::~TunnelView() = default;

TunnelView::Readout TunnelView::pipe (int index, float lengd)
{
    // Out-of-range indices are clamped, so 7 shows as R4. The figure is padded to five characters,
    // so 29.0 becomes " 29.0" and the columns stay lined up.
    index = juce::jlimit (0, 3, index);
    const auto ms = juce::String (lengd * ravlund::kTubeRatio[index], 1).paddedLeft (' ', 5);
    return { "R" + juce::String (index + 1) + "  " + ms + " ms", index == 2 ? amber : text };
}

TunnelView::Readout TunnelView::split (float skarv)
{
    // The left and right pre-delays are 13 and 19 ms at full skarv; 0.5 gives "6.5 / 9.5 ms".
    return { juce::String (skarv * 13.0f, 1) + " / " + juce::String (skarv * 19.0f, 1) + " ms", text };
}

TunnelView::Readout TunnelView::resonance (float diameter)
{
    return { juce::String (juce::roundToInt (diameter)) + " Hz", amber };
}

TunnelView::Readout TunnelView::tail (float seconds)
{
    // One decimal place: 0.46 s reads "ca 0.5 s".
    return { "ca " + juce::String (seconds, 1) + " s", text };
}

TailReadout::Inputs TunnelView::tailInputs() const
{
    // Before the host has set a rate, getSampleRate gives 0, and the estimate then assumes 48 kHz.
    const auto rate = static_cast<float> (processor.getSampleRate());
    return { plain (processor, ravlund::ids::lengd), plain (processor, ravlund::ids::diameter), plain (processor, ravlund::ids::kondens),
             plain (processor, ravlund::ids::skarv), plain (processor, ravlund::ids::sirap), rate > 0.0f ? rate : 48000.0f };
}

TunnelView::Readout TunnelView::intake (float insugMs)
{
    return { juce::String (juce::roundToInt (insugMs)) + " ms", text };
}

TunnelView::Readout TunnelView::ducking (float gain)
{
    // A gain of 0.6 reads 40 % in the normal text colour; 0.59 reads 41 % in rust.
    return { juce::String (juce::roundToInt ((1.0f - gain) * 100.0f)) + " %", gain < 0.6f ? rust : text };
}

void TunnelView::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setColour (well);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);

    const float lengd = plain (processor, ravlund::ids::lengd);
    const float diameter = plain (processor, ravlund::ids::diameter);
    const float kondens = plain (processor, ravlund::ids::kondens);
    const float skarv = plain (processor, ravlund::ids::skarv);
    // Length maps 5..85 to 0..1 and the resonance 150..600 Hz to 0..1; a length of 45 gives lt
    // 0.5.
    const float lt = clamp01 ((lengd - 5.0f) / 80.0f);
    const float dt = clamp01 ((diameter - 150.0f) / 450.0f);

    const float tw = std::max (0.0f, W - 2.0f * kSide), th = std::max (0.0f, H - 20.0f);
    const float cx = kSide + tw * 0.5f, cy = 10.0f + th * 0.5f;

    const auto tint = amber.interpolatedWith (cold, kondens * 0.85f);
    // Ranges from 0.3 when silent to 1.0 at full level with no ducking; full level with the gain
    // at 0 gives 0.545.
    const float bright = 0.3f + 0.7f * clamp01 (level) * (0.35f + 0.65f * vakuumGain);

    {
        juce::Graphics::ScopedSaveState tunnelArea (g);
        g.reduceClipRegion ((int) kSide, 10, juce::roundToInt (tw), juce::roundToInt (th));

        // Wide rings for a low resonance, deep perspective for a long tunnel.
        const float outerW = 1.05f * tw + (0.6f * tw - 1.05f * tw) * dt;
        const float outerH = 0.42f * outerW;
        // Each ring is q times the last: 0.7 for the shortest tunnel, 0.88 for the longest, so
        // long tunnels recede more slowly and look deeper.
        const float q = 0.7f + 0.18f * lt;

        // Each half drifts its own way with "skarv", the right one further,
        // as its pre-delay is longer.
        const struct { juce::Rectangle<int> clip; float skew; } halves[] = {
            { { (int) kSide, 0, (int) (cx - kSide), getHeight() }, -1.3f },
            { { (int) cx, 0, (int) (kSide + tw - cx), getHeight() }, 1.9f },
        };

        for (const auto& half : halves)
        {
            juce::Graphics::ScopedSaveState side (g);
            g.reduceClipRegion (half.clip);

            float s = 1.0f;
            for (int j = 0; j < kRings; ++j)
            {
                const float rw = outerW * s, rh = outerH * s;
                // Ring 0 is drawn at 0.75 times bright, and each ring after it is fainter, in
                // equal steps.
                const float alpha = (1.0f - (float) j / (float) kRings) * 0.75f * bright;
                g.setColour (tint.withAlpha (alpha));
                g.drawRoundedRectangle (cx + skarv * (float) j * half.skew - rw * 0.5f, cy - rh * 0.5f, rw, rh,
                                        0.45f * rh, std::max (2.4f * s, 1.0f));
                s *= q;
            }
        }

        // A dark band, centred on the middle and 2 to 6 px wide, opens the halves apart once skarv
        // is above 0.02.
        if (skarv > 0.02f)
        {
            g.setColour (well.withAlpha (0.5f + 0.5f * skarv));
            g.fillRect (juce::Rectangle<float> (cx - 1.0f - 2.0f * skarv, 10.0f, 2.0f + 4.0f * skarv, th));
        }

        // The light at the far end, largest and faintest first.
        for (int n = 6; n >= 1; --n)
        {
            // For n from 6 down to 1, the radius is 5n(0.6 + level) + 4 and the alpha is (7 - n) *
            // 0.045; the smallest glow is brightest and is painted last, on top.
            const float r = 5.0f * (float) n * (0.6f + level) + 4.0f;
            g.setColour (tint.withAlpha ((float) (7 - n) * 0.045f * bright));
            g.fillEllipse (cx - r, cy - 0.6f * r, 2.0f * r, 1.2f * r);
        }
    }

    const auto left = juce::Justification::centredLeft;
    caption (g, sprak::trU ("RÖREN · 11 : 17 : 29 : 43"), 18.0f, 16.0f, left);
    for (int i = 0; i < 4; ++i)
        value (g, pipe (i, lengd), 18.0f, 40.0f + 22.0f * (float) i, left);
    caption (g, "SKARV  L / R", 18.0f, 140.0f, left);
    value (g, split (skarv), 18.0f, 160.0f, left);

    const auto right = juce::Justification::centredRight;
    // The 170 px right column ends 18 px from the edge, matching the left column's 18 px margin.
    const float rx = W - 188.0f;
    caption (g, "RESONANS", rx, 16.0f, right);
    value (g, resonance (diameter), rx, 34.0f, right);
    caption (g, "SVANS", rx, 64.0f, right);
    // The view's current inputs are handed over on each paint; the figure returned may be from
    // earlier inputs until the worker finishes.
    value (g, tail (tailReadout.seconds (tailInputs())), rx, 82.0f, right);
    caption (g, "INSUG", rx, 112.0f, right);
    value (g, intake (processor.insugMs.load()), rx, 130.0f, right);
    caption (g, "VAKUUM NU", rx, 160.0f, right);
    value (g, ducking (vakuumGain), rx, 178.0f, right);

    g.setColour (juce::Colour (0xff33363c));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, W - 1.0f), std::max (0.0f, H - 1.0f), 10.0f, 1.0f);
}
