#include "ReferenceTunnelEngine.h"

#include "processor/TunnelCoefficients.h"
#include "processor/dsp/Householder.h"

#include <algorithm>
#include <cmath>

namespace ravlund::reference
{

namespace
{
    constexpr float kButterworthK = 1.4142135f;   // sqrt 2: maximally flat sections
    constexpr float kResonanceK = 0.25f;          // Q of 4 for the pipe resonance
    constexpr int kSliceLength = 32;              // tunnel coefficients refresh period
    constexpr float kSliceGlide = 0.85f;          // diameter/kondens keep 85 % of the gap per slice

    // Input ceiling, +120 dBFS: far above any real signal, far below where
    // the filters' intermediate sums would overflow.
    constexpr float kInputCeiling = 1.0e6f;

    // Largest float below 1: tanh saturates to exactly 1 in single precision,
    // so the limiter is capped here to stay strictly below full scale.
    constexpr float kBelowFullScale = 0.99999994f;

    // NaN or Inf from the host is taken as silence and absurd levels are
    // held at the ceiling, so nothing non-finite can ever lodge in the
    // feedback network, the filters or the followers.
    float sanitise (float x) noexcept
    {
        if (std::abs (x) <= kInputCeiling)
            return x;
        return std::isfinite (x) ? std::copysign (kInputCeiling, x) : 0.0f;
    }

    struct MixGains
    {
        float dry, wet;
    };

    // Dry/wet crossfade that keeps both paths at full gain in the middle.
    MixGains mixLaw (float m) noexcept
    {
        if (m < 0.0f)
            return { 1.0f, 0.0f };
        if (m > 1.0f)
            return { 0.0f, 1.0f };
        return { std::min (2.0f * (1.0f - m), 1.0f), std::min (2.0f * m, 1.0f) };
    }

    // Soft knee above 0.9 that approaches full scale without reaching it.
    float limit (float x) noexcept
    {
        const float a = std::abs (x);
        if (a <= 0.9f)
            return x;
        const float bent = std::min (0.9f + 0.1f * std::tanh ((a - 0.9f) / 0.1f), kBelowFullScale);
        return std::copysign (bent, x);
    }

    // 150 Hz fourth-order split: two Butterworth sections in series.
    float lowBand (std::array<Svf, 2>& stages, float x) noexcept
    {
        return stages[1].tick (stages[0].tick (x).low).low;
    }

    float highBand (std::array<Svf, 2>& stages, float x) noexcept
    {
        return stages[1].tick (stages[0].tick (x).high).high;
    }

    // Splits the wet signal at 300 and 800 Hz and puts the middle band through
    // its own delay line ("sirap"); below 0.02 ms the band is left in place.
    float delayMidBand (float w, Svf& lo300, Svf& lo800, DelayLine& line, float sirapMs, float delaySamples) noexcept
    {
        const float low = lo300.tick (w).low;
        const float rest = w - low;
        float mid = lo800.tick (rest).low;
        const float top = rest - mid;

        line.write (mid);
        if (sirapMs >= 0.02f)
            mid = line.read (delaySamples);

        return mid + low + top;
    }
}

void ReferenceTunnelEngine::setTargets (const Params& snapshot) noexcept
{
    lengdS.target = std::clamp (snapshot.lengd, 5.0f, 85.0f);
    skarvS.target = std::clamp (snapshot.skarv, 0.0f, 1.0f);
    sirapS.target = std::clamp (snapshot.sirap, 0.0f, 40.0f);
    rostS.target = std::clamp (snapshot.rost, 0.0f, 1.0f);

    const MixGains mix = mixLaw (snapshot.blandning);
    dryS.target = mix.dry;
    wetS.target = mix.wet;

    levelS.target = std::pow (10.0f, std::clamp (snapshot.niva, -24.0f, 6.0f) / 20.0f);
}

void ReferenceTunnelEngine::updateTunnel (float lengdMs, float diameterHz, float kondens) noexcept
{
    const float dampCoef = OnePole::coefficientFor (dampingFrequency (kondens, sampleRate), sampleRate);
    for (auto& d : damping)
        d.coef = dampCoef;

    // All four resonators share one design; tan() once, not four times.
    resonance[0].setup (resonanceFrequency (diameterHz, sampleRate), kResonanceK, sampleRate);
    for (std::size_t i = 1; i < resonance.size(); ++i)
        resonance[i].copyCoefficients (resonance[0]);

    const float decay = decayTime (lengdMs, kondens);
    for (std::size_t i = 0; i < feedbackGain.size(); ++i)
        feedbackGain[i] = pipeFeedbackGain (lengdMs, kTubeRatio[i], decay);
}

void ReferenceTunnelEngine::prepare (double newSampleRate, const Params& snapshot)
{
    params = snapshot;
    setTargets (snapshot);

    sampleRate = static_cast<float> (newSampleRate);
    const float fs = sampleRate;

    // Longest pipe: 85 ms times 43/29. Split pre-delay up to 19 ms, band delay up to 40 ms.
    for (auto& pipe : pipes)
        pipe.setMaxDelay (0.1260345f * fs);
    preDelayL.setMaxDelay (0.019f * fs);
    preDelayR.setMaxDelay (0.019f * fs);
    sirapDelayL.setMaxDelay (0.04f * fs);
    sirapDelayR.setMaxDelay (0.04f * fs);

    const float f150 = std::min (150.0f, 0.45f * fs);
    for (auto* stages : { &monoLow, &highL, &highR })
        for (auto& stage : *stages)
            stage.setup (f150, kButterworthK, fs);

    const float f300 = std::min (300.0f, 0.45f * fs);
    const float f800 = std::min (800.0f, 0.45f * fs);
    lo300L.setup (f300, kButterworthK, fs);
    lo300R.setup (f300, kButterworthK, fs);
    lo800L.setup (f800, kButterworthK, fs);
    lo800R.setup (f800, kButterworthK, fs);

    rostBlockL.setup (20.0f, fs);
    rostBlockR.setup (20.0f, fs);
    for (auto& blocker : pipeBlockers)
        blocker.setup (80.0f, fs);

    for (auto* s : { &lengdS, &skarvS, &sirapS, &rostS, &dryS, &wetS, &levelS })
    {
        s->snap (s->target);
        s->setup (0.025f, fs);
    }
    sirapS.setup (0.04f, fs);

    diameterNow = snapshot.diameter;
    kondensNow = snapshot.kondens;
    updateTunnel (snapshot.lengd, diameterNow, kondensNow);

    duckAttack = std::exp (-1.0f / (0.0003f * fs));
    meterDecay = std::exp (-1.0f / (0.15f * fs));

    // prepare() always leaves silence behind, whatever ran before.
    clearSignal();
}

void ReferenceTunnelEngine::clearSignal() noexcept
{
    for (auto& pipe : pipes)
        pipe.clear();
    for (auto* line : { &preDelayL, &preDelayR, &sirapDelayL, &sirapDelayR })
        line->clear();

    for (auto& f : monoLow) f.reset();
    for (auto& f : highL) f.reset();
    for (auto& f : highR) f.reset();
    for (auto& f : resonance) f.reset();
    for (auto* f : { &lo300L, &lo300R, &lo800L, &lo800R })
        f->reset();
    for (auto& b : pipeBlockers) b.reset();
    rostBlockL.reset();
    rostBlockR.reset();
    for (auto& d : damping) d.reset();

    duckEnv = 0.0f;
    wetMeter = 0.0f;
    inputMeter = 0.0f;
    duckGain = 1.0f;
}

void ReferenceTunnelEngine::process (float* left, float* right, int numSamples, const Params& snapshot) noexcept
{
    if (numSamples <= 0)
        return;

    params = snapshot;

    if (pipes[0].buffer.empty())   // not prepared yet
        return;

    setTargets (snapshot);

    // The detector falls by e^3 (about 26 dB) over the intake time.
    const float insugSeconds = std::clamp (snapshot.insug, 5.0f, 2000.0f) * 0.001f;
    duckRelease = std::exp (-3.0f / (insugSeconds * sampleRate));

    const float vakuum = std::clamp (snapshot.vakuum, 0.0f, 1.0f);
    const float fs = sampleRate;

    for (int sliceStart = 0; sliceStart < numSamples; sliceStart += kSliceLength)
    {
        const int sliceEnd = std::min (sliceStart + kSliceLength, numSamples);

        diameterNow = glideStep (diameterNow, snapshot.diameter, kSliceGlide);
        kondensNow = glideStep (kondensNow, snapshot.kondens, kSliceGlide);
        updateTunnel (lengdS.current, diameterNow, kondensNow);

        for (int n = sliceStart; n < sliceEnd; ++n)
        {
            const float inL = sanitise (left[n]);
            const float inR = sanitise (right[n]);

            // Ducking detector: instant attack, release over the intake time.
            const float x = std::max (std::abs (inL), std::abs (inR));
            duckEnv = std::max (duckEnv * duckRelease, x);
            inputMeter = std::max (inputMeter * meterDecay, x);

            // 150 Hz crossover: mono low band stays dry, the highs go in.
            const float low = lowBand (monoLow, (inL + inR) * 0.5f);
            const float hiL = highBand (highL, inL);
            const float hiR = highBand (highR, inR);

            // Stereo split: left enters up to 13 ms late, right up to 19 ms.
            const float s = skarvS.tick();
            preDelayL.write (hiL);
            preDelayR.write (hiR);
            const float pL = preDelayL.read (std::max (13.0f * s * 0.001f * fs, 1.0f));
            const float pR = preDelayR.read (std::max (19.0f * s * 0.001f * fs, 1.0f));

            // Pipe taps, read before this sample's write so the delay is exact.
            const float lengdMs = lengdS.tick();
            float tap[4];
            for (std::size_t i = 0; i < 4; ++i)
            {
                const float d = std::max (kTubeRatio[i] * lengdMs * 0.001f * fs, 2.0f);
                tap[i] = pipes[i].read (d);
            }

            // Pipe walls: DC blocker, damping, then the resonance blended in at
            // unity peak gain (k * band), scaled by the loop gain.
            float out[4];
            for (std::size_t i = 0; i < 4; ++i)
            {
                const float h = pipeBlockers[i].tick (tap[i]);
                const float z = damping[i].tick (h);
                const float b = resonance[i].tick (z).band;
                out[i] = (0.3f * resonance[i].k * b + 0.7f * z) * feedbackGain[i];
            }

            // Lossless mixing of the returns, then half of each side's input
            // on top (left into pipes 0 and 2, right into 1 and 3). Anything
            // beyond 1.5 is bent back with tanh before it re-enters.
            householderReflect (out);
            for (std::size_t i = 0; i < 4; ++i)
            {
                const float p = (i % 2 == 0) ? pL : pR;
                float y = out[i] + 0.5f * p;
                if (std::abs (y) > 1.5f)
                    y = 1.5f * std::tanh (y / 1.5f);
                pipes[i].write (y);
            }

            float wetL = 0.8f * (tap[0] + tap[2]);
            float wetR = 0.8f * (tap[1] + tap[3]);

            // "Sirap": the 300-800 Hz band of the room arrives later.
            const float sirapMs = sirapS.tick();
            const float sirapSamples = std::max (sirapMs * 0.001f * fs, 1.0f);
            wetL = delayMidBand (wetL, lo300L, lo800L, sirapDelayL, sirapMs, sirapSamples);
            wetR = delayMidBand (wetR, lo300R, lo800R, sirapDelayR, sirapMs, sirapSamples);

            // "Rost": biased tanh, normalised to slope 1 at zero so small
            // signals pass unchanged while positive and negative peaks bend
            // differently; the 20 Hz blocker removes the offset the bias leaves.
            const float rho = rostS.tick();
            if (rho > 0.001f)
            {
                const float drive = 1.0f + 7.0f * rho;
                const float bias = 0.25f * rho;
                const float t0 = std::tanh (bias * drive);
                const float norm = 1.0f / ((1.0f - t0 * t0) * drive);

                const float shapedL = (std::tanh ((bias + wetL) * drive) - t0) * norm;
                const float shapedR = (std::tanh ((bias + wetR) * drive) - t0) * norm;
                wetL = rostBlockL.tick (wetL + (shapedL - wetL) * rho);
                wetR = rostBlockR.tick (wetR + (shapedR - wetR) * rho);
            }

            // "Vakuum": depth grows with the square root of the detected level
            // and is full from -12 dB; falls in 0.3 ms, rises as the detector does.
            const float duckTarget = 1.0f - std::sqrt (std::min (4.0f * duckEnv, 1.0f)) * vakuum;
            if (duckGain > duckTarget)
                duckGain = duckTarget + (duckGain - duckTarget) * duckAttack;
            else
                duckGain = duckTarget;

            const float wL = wetL * duckGain;
            const float wR = wetR * duckGain;
            wetMeter = std::max (wetMeter * meterDecay, std::max (std::abs (wL), std::abs (wR)));

            const float dry = dryS.tick();
            const float wet = wetS.tick();
            const float level = levelS.tick();

            // The mono low band is never part of the dry/wet balance.
            left[n] = limit ((dry * hiL + low + wet * wL) * level);
            right[n] = limit ((dry * hiR + low + wet * wR) * level);
        }
    }
}

} // namespace ravlund::reference
