// libFuzzer target: arbitrary bytes as a saved state. Whatever comes in, the
// plug-in keeps a valid program and in-range parameters, and what it then
// saves restores to itself byte for byte.

#include "processor/RavlundProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzz: %s\n", what);
    std::abort();
}

juce::MemoryBlock save (RavlundProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: libFuzzer leaves through exit(), after JUCE's own
    // statics are gone.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    RavlundProcessor p;
    p.setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, 1 << 20)));

    if (p.getCurrentProgram() < 0 || p.getCurrentProgram() > 39)
        fail ("program outside 0-39");

    for (auto* prm : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
        const float normalised = ranged->getValue();
        const float plain = ranged->convertFrom0to1 (normalised);
        const auto range = ranged->getNormalisableRange();

        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f || ! std::isfinite (plain)
            || plain < range.start || plain > range.end)
            fail ("parameter outside its range");
    }

    const auto first = save (p);
    RavlundProcessor again;
    again.setStateInformation (first.getData(), static_cast<int> (first.getSize()));

    if (save (again) != first)
        fail ("save -> restore -> save is not byte-identical");
    if (again.getCurrentProgram() != p.getCurrentProgram())
        fail ("the program did not survive a round trip");

    return 0;
}
