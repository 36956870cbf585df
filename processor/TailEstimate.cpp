#include "TailEstimate.h"

#include "DecayAnalysis.h"
#include "Params.h"
#include "TunnelCoefficients.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ravlund
{

namespace
{
    constexpr double kWindow = 0.01;          // seconds per energy window
    constexpr double kStopBelowPeak = 1.0e-6; // 60 dB: enough below the peak for a clean T30
} // namespace

float TailEstimator::usableRate (float requested) noexcept
{
    return requested > 0.0f && requested <= kHighestRate ? requested : kFallbackRate;   // NaN fails both
}

TailEstimator::TailEstimator (float sampleRate) : fs (usableRate (sampleRate))
{
    // The engine sizes its lines for the longest room at the rate. Its code
    // path is left alone: ringOn() has a single build, never the wide one, so
    // the figure does not depend on the processor's AVX2.
    tunnel.prepare (fs, Params {});

    const auto window = std::max<std::size_t> (1, static_cast<std::size_t> (kWindow * fs));
    left.resize (window);
    right.resize (window);

    const auto longest = static_cast<std::size_t> (TunnelEngine::kTailSeconds * fs);
    energy.reserve (longest);
    curve.db.reserve (longest);
}

float TailEstimator::estimate (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs,
                               const std::atomic<bool>* cancel, bool* cutShort)
{
    if (cutShort != nullptr)
        *cutShort = false;

    // Only these settings shape the wet pair before the saturation.
    Params p;
    const auto finiteOr = [] (float v, float otherwise) { return std::isfinite (v) ? v : otherwise; };
    p.lengd = finiteOr (lengdMs, p.lengd);
    p.diameter = finiteOr (diameterHz, p.diameter);
    p.kondens = finiteOr (kondens, p.kondens);
    p.skarv = finiteOr (skarv, p.skarv);
    p.sirap = finiteOr (sirapMs, p.sirap);
    tunnel.startImpulse (p);

    const float designed = decayTime (std::clamp (p.lengd, 5.0f, 85.0f), p.kondens);
    const auto window = left.size();
    const auto longest = std::min (static_cast<std::size_t> (TunnelEngine::kTailSeconds * fs), energy.capacity());
    energy.clear();

    double peakWindow = 0.0;
    for (std::size_t done = 0; done < longest; done += window)
    {
        const auto n = std::min (window, longest - done);
        tunnel.ringOn (left.data(), right.data(), static_cast<int> (n));

        double windowSum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double e = static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i];
            energy.push_back (e);
            windowSum += e;
        }
        if (n < window)
            break;
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
        {
            if (cutShort != nullptr)
                *cutShort = true;
            return designed;
        }
        peakWindow = std::max (peakWindow, windowSum);
        if (windowSum < peakWindow * kStopBelowPeak)
            break;
    }

    decay::decayCurve (energy.data(), energy.size(), fs, curve);
    const auto t30 = decay::t30 (curve);
    return t30 ? static_cast<float> (*t30) : designed;
}

float estimatedDecayTime (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs, float sampleRate)
{
    return TailEstimator (sampleRate).estimate (lengdMs, diameterHz, kondens, skarv, sirapMs);
}

} // namespace ravlund
