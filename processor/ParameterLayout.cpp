#include "ParameterLayout.h"
#include "RavlundProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ravlund
{

juce::String wholeNumberText (float value, const char* suffix)
{
    // nearbyint follows the default rounding mode: nearest, ties to even.
    return juce::String (static_cast<int> (std::nearbyint (value))) + suffix;
}

juce::String percentText (float fraction)
{
    const float percent = 100.0f * fraction; // single precision on purpose: 0.015 reads 2 %
    return juce::String (static_cast<int> (std::nearbyint (percent))) + " %";
}

juce::String oneDecimalText (float value, const char* suffix)
{
    return juce::String (value, 1) + suffix;
}

float percentFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    const float number = trimmed.getFloatValue();
    return trimmed.endsWithChar ('%') ? number / 100.0f : number;
}

namespace
{
    // The normalised value for `plain`: of the normalised values whose plain
    // values lie on either side of it, the one that lands closer (the lower
    // on a tie). Normalised values from 0 to 1 order like their bit patterns,
    // and denormalising never decreases, so the first one that reaches
    // `plain` is found by bits. The framework's closed form lands within a
    // step or two of it: galloping out from there brackets it in a few
    // denormalisations (more only where many normalised values give one
    // plain value, next to the bottom of the range), and bisection ends it.
    float normaliseExactly (const juce::NormalisableRange<float>& range, float plain)
    {
        const auto toFloat = [] (std::uint32_t bits) { return std::bit_cast<float> (bits); };
        const auto reaches = [&] (std::uint32_t bits) { return range.convertFrom0to1 (toFloat (bits)) >= plain; };
        const std::uint32_t top = std::bit_cast<std::uint32_t> (1.0f);

        if (! (range.convertFrom0to1 (1.0f) > plain))
            return plain >= range.end ? 1.0f : range.convertTo0to1 (plain); // the top, or NaN as the framework treats it

        float guess = range.convertTo0to1 (plain);
        guess = guess > 0.0f ? std::min (guess, 1.0f) : 0.0f; // below the range, or NaN from pow
        const std::uint32_t start = std::bit_cast<std::uint32_t> (guess);

        // [lo, hi] holds the first normalised value that reaches `plain`; hi reaches it.
        std::uint32_t lo = 0, hi = top;
        if (reaches (start))
        {
            hi = start;
            for (std::uint32_t step = 1; hi > 0; step *= 2)
            {
                const std::uint32_t probe = hi > step ? hi - step : 0;
                if (! reaches (probe))
                {
                    lo = probe + 1;
                    break;
                }
                hi = probe;
            }
        }
        else
        {
            lo = start + 1;
            for (std::uint32_t step = 1;; step *= 2)
            {
                const std::uint32_t probe = std::min (top, start + step);
                if (reaches (probe))
                {
                    hi = probe;
                    break;
                }
                lo = probe + 1;
            }
        }

        while (lo < hi)
        {
            const auto mid = lo + (hi - lo) / 2;
            if (reaches (mid))
                hi = mid;
            else
                lo = mid + 1;
        }

        if (lo > 0 && plain - range.convertFrom0to1 (toFloat (lo - 1)) < range.convertFrom0to1 (toFloat (lo)) - plain)
            --lo;
        return toFloat (lo);
    }
} // namespace

juce::NormalisableRange<float> skewedRange (float start, float end, float skew)
{
    const juce::NormalisableRange<float> framework (start, end, 0.0f, skew);

    juce::NormalisableRange<float> range (
        start, end, [framework] (float, float, float normalised) { return framework.convertFrom0to1 (normalised); },
        [framework] (float, float, float plain) { return normaliseExactly (framework, plain); });
    range.skew = skew; // what it is, for whoever reads the range
    return range;
}

namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    juce::ParameterID pid (const char* id) { return { id, 1 }; }

    // Hosts may ask for a maximum length; these texts are never shortened.
    juce::AudioParameterFloatAttributes textAttributes (std::function<juce::String (float)> toText)
    {
        return juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [toText = std::move (toText)] (float v, int /*maximumLength*/) { return toText (v); });
    }

    juce::String msText (float v) { return wholeNumberText (v, " ms"); }
    juce::String hzText (float v) { return wholeNumberText (v, " Hz"); }
    juce::String sirapText (float v) { return oneDecimalText (v, " ms"); }

    std::unique_ptr<juce::AudioParameterFloat> skewed (const char* id, const char* name, float start, float end,
                                                       float skew, float defaultValue, juce::String (*toText) (float))
    {
        return std::make_unique<juce::AudioParameterFloat> (pid (id), juce::String::fromUTF8 (name),
                                                             skewedRange (start, end, skew), defaultValue,
                                                             textAttributes (toText));
    }

    std::unique_ptr<juce::AudioParameterFloat> percentage (const char* id, const char* name, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            pid (id), juce::String::fromUTF8 (name), juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue,
            textAttributes (percentText).withValueFromStringFunction (percentFromText));
    }
} // namespace
} // namespace ravlund

juce::AudioProcessorValueTreeState::ParameterLayout RavlundProcessor::createLayout()
{
    using namespace ravlund;

    // The skew factors put each range's centre (29 ms, 280 Hz, 100 ms) at the
    // middle of the knob: k = ln 0.5 / ln ((centre - start) / (end - start)).
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back (skewed (ids::lengd, "Längd", 5.0f, 85.0f, 0.5757166f, 29.0f, msText));
    params.push_back (skewed (ids::diameter, "Diameter", 150.0f, 600.0f, 0.5582185f, 220.0f, hzText));
    params.push_back (percentage (ids::kondens, "Kondens", 0.4f));
    params.push_back (percentage (ids::vakuum, "Vakuum", 0.6f));
    params.push_back (skewed (ids::insug, "Insug", 10.0f, 500.0f, 0.4090340f, 121.0f, msText));
    params.push_back (std::make_unique<juce::AudioParameterChoice> (
        pid (ids::synk), "Insug synk", juce::StringArray { "FRI", "1/32", "1/16", "1/8", "1/4" }, 2));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (pid (ids::sirap), "Sirap",
                                                                   juce::NormalisableRange<float> (0.0f, 40.0f), 12.0f,
                                                                   textAttributes (sirapText)));
    params.push_back (percentage (ids::rost, "Rost", 0.2f));
    params.push_back (percentage (ids::skarv, "Skarv", 0.5f));
    params.push_back (percentage (ids::blandning, "Blandning", 0.35f));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (
        pid (ids::niva), juce::String::fromUTF8 ("Nivå"), juce::NormalisableRange<float> (-24.0f, 6.0f, 0.1f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB")));

    return { params.begin(), params.end() };
}
