/*
 * Measures the reverberation of a stereo impulse response. The channels' squared samples are
 * summed into one energy per sample; decayCurve integrates that energy backwards (Schroeder),
 * stopping where a 10 ms envelope sinks to within 10 dB of a floor taken from the last tenth;
 * decayTime fits a least-squares line to part of that curve for T30 and EDT. Octave bands run the
 * same curve on backward-filtered copies, and firstArrival scans the broadband energy. measure
 * runs every step for one response.
 */
#include "DecayAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ravlund::decay
{

namespace
{
    constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();
    constexpr double kWindowSeconds = 0.01;   // energy envelope for the noise floor
    // Used twice: the cut-off sits 10 dB above the floor, and reaches35 asks for 35 + 10 = 45 dB
    // between peak and floor.
    constexpr double kFloorMargin = 10.0;     // dB the curve must keep above the floor

    // Zero or negative energy maps to -inf, which is also how the curve marks samples past the end
    // of integration.
    double toDb (double energyRatio) { return energyRatio > 0.0 ? 10.0 * std::log10 (energyRatio) : kNegativeInfinity; }

    // Direct form I biquad in double precision.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        // Second-order Butterworth (Q = 1/sqrt 2) low- or high-pass.
        static Biquad butterworth (double cutoff, double sampleRate, bool highPass)
        {
            const double w = 2.0 * std::numbers::pi * cutoff / sampleRate;
            // alpha = sin(w) / (2Q), and with Q = 1/sqrt 2 the divisor 2Q is sqrt 2.
            const double alpha = std::sin (w) / std::numbers::sqrt2;
            const double c = std::cos (w);
            const double a0 = 1.0 + alpha;
            Biquad q;
            q.b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
            q.b0 = q.b2 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
            q.a1 = -2.0 * c / a0;
            q.a2 = (1.0 - alpha) / a0;
            return q;
        }

        double tick (double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
} // namespace

std::vector<double> energyOf (const float* left, const float* right, std::size_t length)
{
    std::vector<double> e (length);
    for (std::size_t i = 0; i < length; ++i)
        e[i] = static_cast<double> (left[i]) * left[i] + static_cast<double> (right[i]) * right[i];
    return e;
}

DecayCurve decayCurve (const std::vector<double>& energy, double sampleRate)
{
    DecayCurve c;
    decayCurve (energy.data(), energy.size(), sampleRate, c);
    return c;
}

void decayCurve (const double* energy, std::size_t n, double sampleRate, DecayCurve& c)
{
    c.sampleRate = sampleRate;
    c.reaches35 = false;
    // Filled with -inf first, so every early return below leaves a curve that reads as having no
    // decay at all.
    c.db.assign (n, kNegativeInfinity);

    if (n == 0)
        return;

    // Envelope in short windows: its peak, and where it last stands clear of
    // the floor. Worked out window by window, so nothing is kept.
    const auto window = std::max<std::size_t> (1, static_cast<std::size_t> (kWindowSeconds * sampleRate));
    // Rounded up, so a short last window is kept; power divides by its real length. At 48 kHz a
    // window is 480 samples, and n = 1000 gives 3 windows, the last holding 40.
    const std::size_t windows = (n + window - 1) / window;
    auto power = [&] (std::size_t w)
    {
        const std::size_t start = w * window, end = std::min (n, start + window);
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i)
            sum += energy[i];
        return sum / static_cast<double> (end - start);
    };

    double peak = power (0);
    for (std::size_t w = 1; w < windows; ++w)
        peak = std::max (peak, power (w));
    // Also catches NaN; silence leaves the curve all -inf with reaches35 false.
    if (! (peak > 0.0))
        return;

    // At least one sample: n = 1000 averages samples 900 to 999, while n = 5 averages only the
    // last sample.
    const std::size_t lastTenth = n - std::max<std::size_t> (1, n / 10);
    double floor = 0.0;
    for (std::size_t i = lastTenth; i < n; ++i)
        floor += energy[i];
    floor /= static_cast<double> (n - lastTenth);

    std::size_t end = n;
    if (floor > 0.0)
    {
        const double clear = floor * std::pow (10.0, kFloorMargin / 10.0);
        std::size_t w = windows;
        // Walks back over trailing windows no louder than 10 times the floor; end becomes the
        // first sample after the last window that stands clear.
        while (w > 0 && power (w - 1) <= clear)
            --w;
        end = std::min (n, w * window);
    }

    // A floor of exactly zero means no noise to limit the range. Otherwise peak / floor = 1e5 is
    // 50 dB, which passes the 45 dB test.
    c.reaches35 = floor <= 0.0 || toDb (peak / floor) >= 35.0 + kFloorMargin;

    double total = 0.0;
    for (std::size_t i = 0; i < end; ++i)
        total += energy[i];
    if (! (total > 0.0))
        return;

    double remaining = 0.0;
    // remaining holds the energy from i up to end, so db[0] is about 0 dB and the values fall
    // towards the cut.
    for (std::size_t i = end; i-- > 0;)
    {
        remaining += energy[i];
        c.db[i] = toDb (remaining / total);
    }
}

std::optional<double> decayTime (const DecayCurve& curve, double fromDb, double toDb)
{
    const auto& db = curve.db;
    // The fit covers [first, last): from the first value below fromDb up to, but not including,
    // the first later value below toDb.
    const auto first = std::find_if (db.begin(), db.end(), [&] (double v) { return v < fromDb; });
    const auto last = std::find_if (first, db.end(), [&] (double v) { return v < toDb; });

    if (last == db.end() || last - first < 2)
        return std::nullopt;

    // Time measured from the first point keeps the sums well conditioned.
    const auto start = first - db.begin();
    double st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    const auto count = static_cast<double> (last - first);
    for (auto it = first; it != last; ++it)
    {
        const double t = static_cast<double> (it - db.begin() - start) / curve.sampleRate;
        st += t;
        sl += *it;
        stt += t * t;
        stl += t * *it;
    }
    // Least-squares slope in dB per second.
    const double slope = (count * stl - st * sl) / (count * stt - st * st);
    // Rejects a flat or rising fit, and the NaN a zero denominator gives.
    if (! (slope < 0.0))
        return std::nullopt;
    // Extrapolated to 60 dB: a slope of -120 dB/s gives 0.5 s.
    return -60.0 / slope;
}

std::optional<double> t30 (const DecayCurve& curve)
{
    return curve.reaches35 ? decayTime (curve, -5.0, -35.0) : std::nullopt;
}

std::optional<double> edt (const DecayCurve& curve)
{
    return decayTime (curve, 0.0, -10.0);
}

std::vector<double> octaveBandEnergy (const float* left, const float* right, std::size_t length, double sampleRate, double centre)
{
    const double low = centre / std::numbers::sqrt2;
    const double high = centre * std::numbers::sqrt2;
    // For example, at 22.05 kHz the 8 kHz band's top (about 11.3 kHz) is above 9.92 kHz, so that
    // band is empty; its curve is then empty and its T30 is nothing.
    if (high >= 0.45 * sampleRate)
        return {};

    std::vector<double> e (length, 0.0);
    for (const float* channel : { left, right })
    {
        // Built again for each channel so no filter state carries over; each pair of second-order
        // stages makes one fourth-order slope.
        Biquad stages[4] = { Biquad::butterworth (low, sampleRate, true), Biquad::butterworth (low, sampleRate, true),
                             Biquad::butterworth (high, sampleRate, false), Biquad::butterworth (high, sampleRate, false) };
        // Filtered backwards in time, so the filters' own ringing lands
        // before the response's onset instead of lengthening its decay.
        for (std::size_t i = length; i-- > 0;)
        {
            double y = channel[i];
            for (auto& s : stages)
                y = s.tick (y);
            e[i] += y * y;
        }
    }
    return e;
}

std::optional<FirstArrival> firstArrival (const std::vector<double>& energy, double sampleRate)
{
    const auto peak = std::max_element (energy.begin(), energy.end());
    if (peak == energy.end() || ! (*peak > 0.0))
        return std::nullopt;

    // 1e-4 in energy is 40 dB.
    const double threshold = *peak * 1.0e-4; // 40 dB below
    const auto first = std::find_if (energy.begin(), energy.end(), [&] (double e) { return e >= threshold; });
    // The search always finds a sample, because the peak itself passes the threshold.
    return FirstArrival { static_cast<double> (first - energy.begin()) / sampleRate, toDb (*first) };
}

Measurement measure (const float* left, const float* right, std::size_t length, double sampleRate)
{
    Measurement m;
    const auto energy = energyOf (left, right, length);
    m.broadband = decayCurve (energy, sampleRate);
    m.t30 = t30 (m.broadband);
    m.edt = edt (m.broadband);
    m.first = firstArrival (energy, sampleRate);

    for (std::size_t b = 0; b < kOctaveCentres.size(); ++b)
    {
        // Only T30 is kept per band.
        m.bands[b] = decayCurve (octaveBandEnergy (left, right, length, sampleRate, kOctaveCentres[b]), sampleRate);
        m.bandT30[b] = t30 (m.bands[b]);
    }
    return m;
}

} // namespace ravlund::decay
