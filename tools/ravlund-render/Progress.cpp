/*
 * Keeps the interrupt flag that SIGINT and SIGTERM set and draws a throttled progress bar on
 * stderr. stopOnInterrupt installs the handlers, and long loops poll interrupted() between blocks.
 * A Progress object is built with the total sample count and fed positions by update. When
 * destroyed, it erases its line if it drew one.
 */
#include "Progress.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace render
{

std::atomic<bool>& interrupted()
{
    // A function-local static, so every caller shares one flag.
    static std::atomic<bool> flag { false };
    return flag;
}

namespace
{
    void onInterrupt (int) { interrupted().store (true); }
}

void stopOnInterrupt()
{
    interrupted(); // initialised here, never first inside the handler
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
}

// Total is clamped to at least 1, so a total of 0 cannot divide by zero in update.
Progress::Progress (juce::int64 totalSamples, bool shown)
    : total (std::max<juce::int64> (totalSamples, 1)),
      terminal (shown && isatty (STDERR_FILENO) == 1),
      started (juce::Time::getMillisecondCounterHiRes())
{
}

Progress::~Progress()
{
    if (drawn)
        std::fputs ("\r\033[K", stderr);
}

void Progress::update (juce::int64 done)
{
    const double now = juce::Time::getMillisecondCounterHiRes();

    // Nothing is drawn during the first second, and after that at most every 100 ms.
    if (! terminal || now - started < 1000.0 || now - lastDrawn < 100.0)
        return;

    constexpr int width = 40;
    const double fraction = static_cast<double> (done) / static_cast<double> (total);
    const int filled = static_cast<int> (fraction * width);
    const double elapsed = (now - started) / 1000.0;
    // Assumes a steady rate: 2 s elapsed at 25% gives 2 × 0.75 / 0.25 = 6 s left.
    const double left = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;

    std::fprintf (stderr, "\r[%s%s] %3d%%  %.0f s left ", juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString (".", width - filled).toRawUTF8(), static_cast<int> (fraction * 100.0), left);
    std::fflush (stderr);

    lastDrawn = now;
    drawn = true;
}

} // namespace render
