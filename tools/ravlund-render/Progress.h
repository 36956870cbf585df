#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace render
{

// Set by SIGINT or SIGTERM; long loops stop at the next block and clean up.
std::atomic<bool>& interrupted();
void stopOnInterrupt();

// A progress bar on stderr, only when stderr is a terminal and only once a
// render has taken longer than a second; it erases itself at the end.
class Progress
{
public:
    // `shown` false (the tool's -q): never drawn.
    explicit Progress (juce::int64 total, bool shown = true);
    ~Progress();

    void update (juce::int64 done);

private:
    juce::int64 total;
    bool terminal;
    double started, lastDrawn = 0.0;
    bool drawn = false;
};

} // namespace render
