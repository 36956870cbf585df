#include "Demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace render
{

namespace
{
    constexpr double kTwoPi = juce::MathConstants<double>::twoPi;

    // xorshift32: a fixed sequence, so the demo never changes between runs.
    struct Noise
    {
        std::uint32_t state = 0x2545f491u;

        double next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<double> (state) / 2147483648.0 - 1.0;
        }
    };

    // Adds one sound, starting at `start` seconds and lasting `duration`;
    // `voice` returns the left and right sample at a time after its start.
    template <typename Voice>
    void add (juce::AudioBuffer<float>& out, double sampleRate, double start, double duration, Voice&& voice)
    {
        const auto first = static_cast<int> (std::lround (start * sampleRate));
        const auto count = static_cast<int> (std::lround (duration * sampleRate));
        const int end = std::min (first + count, out.getNumSamples());

        auto* left = out.getWritePointer (0);
        auto* right = out.getWritePointer (1);

        for (int i = first; i < end; ++i)
        {
            const auto [l, r] = voice (static_cast<double> (i - first) / sampleRate);
            left[i] += static_cast<float> (l);
            right[i] += static_cast<float> (r);
        }
    }

    struct Pair
    {
        double left, right;
    };
} // namespace

juce::AudioBuffer<float> makeDemo (double sampleRate, double seconds, double tempo)
{
    juce::AudioBuffer<float> out (2, static_cast<int> (std::lround (seconds * sampleRate)));
    out.clear();

    Noise noise;
    const double eighth = 30.0 / tempo;
    const double lastStart = seconds - std::min (1.0, 0.5 * seconds);
    constexpr std::array<double, 4> pluckHz { 110.0, 164.81, 196.0, 146.83 }; // A2 E3 G3 D3

    for (int e = 0; e * eighth < lastStart; ++e)
    {
        const double t0 = e * eighth;
        const int step = e % 8;
        const int bar = e / 8;

        // Hats on every eighth, to the right.
        add (out, sampleRate, t0, 0.08, [&, previous = 0.0] (double t) mutable
        {
            const double n = noise.next();
            const double hiss = (n - previous) * 0.5 * std::exp (-t / 0.018) * (step % 2 == 0 ? 0.2 : 0.12);
            previous = n;
            return Pair { 0.4 * hiss, hiss };
        });

        // Kick on one and three, and before three in every second bar.
        if (step == 0 || step == 4 || (step == 3 && bar % 2 == 1))
        {
            add (out, sampleRate, t0, 0.5, [&, phase = 0.0] (double t) mutable
            {
                phase += kTwoPi * (45.0 + 80.0 * std::exp (-t / 0.035)) / sampleRate;
                const double click = 0.3 * std::exp (-t / 0.001) * noise.next();
                const double k = 0.9 * std::exp (-t / 0.22) * std::sin (phase) + click;
                return Pair { k, k };
            });
        }

        // Snare on two and four: a tone and two independent noise bursts.
        if (step == 2 || step == 6)
        {
            add (out, sampleRate, t0, 0.35, [&, previousL = 0.0, previousR = 0.0] (double t) mutable
            {
                const double tone = 0.4 * std::exp (-t / 0.07) * std::sin (kTwoPi * 190.0 * t);
                const double nl = noise.next();
                const double nr = noise.next();
                const double body = 0.5 * std::exp (-t / 0.11);
                const Pair p { tone + body * (nl - previousL), tone + body * (nr - previousR) };
                previousL = nl;
                previousR = nr;
                return p;
            });
        }

        // A plucked note on the off-beat after one, to the left: harmonics
        // that die away faster the higher they are.
        if (step == 1)
        {
            const double f = pluckHz[static_cast<std::size_t> (bar % 4)];
            add (out, sampleRate, t0, 2.0, [f] (double t)
            {
                double s = 0.0;
                for (int k = 1; k <= 10; ++k)
                    s += std::sin (kTwoPi * k * f * t) / k * std::exp (-t * (2.0 + 1.2 * k));
                const double p = 0.3 * std::min (1.0, t / 0.002) * s;
                return Pair { p, 0.45 * p };
            });
        }
    }

    if (const float peak = out.getMagnitude (0, out.getNumSamples()); peak > 0.0f)
        out.applyGain (0.5f / peak);

    return out;
}

} // namespace render
