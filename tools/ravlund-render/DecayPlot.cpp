/*
 * Renders energy decay curves into a fixed-size white image and saves images as PNG. plotDecay
 * first picks a time span from the longest curve down to the -60 dB floor and rounds it up to a
 * whole number of grid steps from niceStep. It then maps seconds and dB into the plot rectangle
 * through two lambdas that the grid, the labels and the curves all share. Each curve is drawn in
 * palette order with a legend entry to the right. writePng encodes through OutputFile and returns
 * before commit on any encoding or stream failure.
 */
#include "DecayPlot.h"

#include "OutputFile.h"

#include <cmath>

namespace render
{

namespace
{
    constexpr int kWidth = 960, kHeight = 560;
    constexpr double kFloorDb = -60.0;

    const juce::Colour kPalette[] = { juce::Colour (0xff1f77b4), juce::Colour (0xffff7f0e), juce::Colour (0xff2ca02c),
                                      juce::Colour (0xffd62728), juce::Colour (0xff9467bd), juce::Colour (0xff8c564b),
                                      juce::Colour (0xffe377c2), juce::Colour (0xff7f7f7f), juce::Colour (0xffbcbd22),
                                      juce::Colour (0xff17becf) };

    // Where the curve has fallen below the plot's floor, in seconds.
    double lengthShown (const ravlund::decay::DecayCurve& c)
    {
        // The time of the first sample under the floor, or the time just past the last sample when
        // none falls below it.
        for (std::size_t i = 0; i < c.db.size(); ++i)
            if (c.db[i] < kFloorDb)
                return c.seconds (i);
        return c.seconds (c.db.size());
    }

    // 1, 2 or 5 times a power of ten, about six steps across the span.
    double niceStep (double span)
    {
        const double raw = span / 6.0;
        // Worked through for a span of 2.3 s: raw is about 0.383 and power is 0.1, so 0.1 and 0.2
        // are too small and 0.5 is returned.
        const double power = std::pow (10.0, std::floor (std::log10 (raw)));
        for (double m : { 1.0, 2.0, 5.0 })
            if (m * power >= raw)
                return m * power;
        // Reached when raw lies above five times its power, e.g. raw 0.7 gives 1.0.
        return 10.0 * power;
    }
} // namespace

juce::Image plotDecay (const juce::String& title, const std::vector<PlotCurve>& curves)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);

    // Starting at 0.1 keeps the span positive when there are no curves or every curve drops at
    // once, so x never divides by zero and log10 never sees zero.
    double seconds = 0.1;
    for (const auto& c : curves)
        seconds = std::max (seconds, lengthShown (*c.curve));
    const double step = niceStep (seconds);
    // With 2.3 s and a step of 0.5, the axis ends at 2.5 s, on a grid line.
    seconds = std::ceil (seconds / step) * step;

    // Margins of 70 px left, 50 px top and 60 px below, with 200 px on the right kept free for the
    // legend.
    const juce::Rectangle<float> area (70.0f, 50.0f, kWidth - 270.0f, kHeight - 110.0f);
    const auto x = [&] (double t) { return area.getX() + static_cast<float> (t / seconds) * area.getWidth(); };
    // db / kFloorDb runs from 0 at 0 dB to 1 at the floor, so 0 dB sits on the top edge and -60 dB
    // on the bottom edge.
    const auto y = [&] (double db) { return area.getY() + static_cast<float> (db / kFloorDb) * area.getHeight(); };

    g.setColour (juce::Colours::black);
    g.setFont (juce::FontOptions (20.0f, juce::Font::bold));
    g.drawText (title, 20, 10, kWidth - 40, 30, juce::Justification::centredLeft);

    g.setFont (juce::FontOptions (13.0f));
    for (double db = 0.0; db >= kFloorDb; db -= 10.0)
    {
        g.setColour (juce::Colour (0xffdddddd));
        g.drawHorizontalLine (juce::roundToInt (y (db)), area.getX(), area.getRight());
        g.setColour (juce::Colours::black);
        g.drawText (juce::String (juce::roundToInt (db)), 10, juce::roundToInt (y (db)) - 8, 52, 16, juce::Justification::centredRight);
    }
    // The tolerance lets repeated float additions still reach the final tick at the end of the
    // span.
    for (double t = 0.0; t <= seconds + 1e-9; t += step)
    {
        g.setColour (juce::Colour (0xffdddddd));
        g.drawVerticalLine (juce::roundToInt (x (t)), area.getY(), area.getBottom());
        g.setColour (juce::Colours::black);
        // Two decimals when steps are finer than 0.1 s, so neighbouring labels do not read the
        // same.
        g.drawText (juce::String (t, step < 0.1 ? 2 : 1), juce::roundToInt (x (t)) - 30, juce::roundToInt (area.getBottom()) + 4, 60, 16,
                    juce::Justification::centred);
    }
    g.drawText ("seconds", juce::roundToInt (area.getX()), kHeight - 28, juce::roundToInt (area.getWidth()), 18, juce::Justification::centred);
    g.drawText ("dB", 10, 28, 52, 16, juce::Justification::centredRight);
    g.drawRect (area);

    for (std::size_t k = 0; k < curves.size(); ++k)
    {
        const auto& c = *curves[k].curve;
        // Colours repeat after ten curves.
        const auto colour = kPalette[k % std::size (kPalette)];

        juce::Path path;
        // Keeps a path to about 2000 points; 96000 values give a stride of 48.
        const auto stride = std::max<std::size_t> (1, c.db.size() / 2000);
        bool started = false;
        for (std::size_t i = 0; i < c.db.size(); i += stride)
        {
            // The path ends at the first non-finite or below-floor value, so it never crosses the
            // bottom of the frame. A curve failing at its first value draws nothing.
            if (! std::isfinite (c.db[i]) || c.db[i] < kFloorDb)
                break;
            const juce::Point<float> p (x (c.seconds (i)), y (c.db[i]));
            if (started)
                path.lineTo (p);
            else
                path.startNewSubPath (p);
            started = true;
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (2.0f));

        // Legend rows sit 22 px apart from y = 60. The swatch uses the curve colour still set for
        // the stroke.
        const int ly = 60 + 22 * static_cast<int> (k);
        g.fillRect (kWidth - 185, ly + 6, 24, 4);
        g.setColour (juce::Colours::black);
        g.drawText (curves[k].name, kWidth - 155, ly, 150, 16, juce::Justification::centredLeft);
    }

    return image;
}

std::optional<Failure> writePng (const juce::Image& image, const juce::File& target)
{
    auto png = OutputFile::create (target);
    if (auto* f = failureOf (png))
        return *f;

    auto& file = *std::get<0> (png);
    const bool encoded = juce::PNGImageFormat().writeImageToStream (image, *file.stream);
    file.stream->flush();
    // Both an encoding failure and a stream failure report the stream's status message.
    if (! encoded || file.stream->getStatus().failed())
        return Failure { "could not write " + shown (target) + ": " + file.stream->getStatus().getErrorMessage() };

    // The result of commit is returned as is, so a failed commit surfaces here.
    return file.commit();
}

} // namespace render
