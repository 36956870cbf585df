#include "TailEstimate.h"

#include "DecayAnalysis.h"
#include "Params.h"
#include "TunnelCoefficients.h"
#include "TunnelEngine.h"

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

float estimatedDecayTime (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs, float sampleRate)
{
    const float fs = sampleRate > 0.0f ? sampleRate : 48000.0f;

    // Only these settings shape the wet pair before the saturation.
    Params p;
    p.lengd = lengdMs;
    p.diameter = diameterHz;
    p.kondens = kondens;
    p.skarv = skarv;
    p.sirap = sirapMs;

    TunnelEngine tunnel;
    tunnel.codePath = TunnelEngine::CodePath::baseline;
    tunnel.prepare (fs, p);
    tunnel.startImpulse (p);

    const auto window = std::max<std::size_t> (1, static_cast<std::size_t> (kWindow * fs));
    const auto longest = static_cast<std::size_t> (TunnelEngine::kTailSeconds * fs);
    std::vector<double> energy;
    energy.reserve (longest);
    std::vector<float> left (window), right (window);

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
        peakWindow = std::max (peakWindow, windowSum);
        if (windowSum < peakWindow * kStopBelowPeak)
            break;
    }

    const auto t30 = decay::t30 (decay::decayCurve (energy, fs));
    return t30 ? static_cast<float> (*t30) : decayTime (std::clamp (lengdMs, 5.0f, 85.0f), kondens);
}

} // namespace ravlund
