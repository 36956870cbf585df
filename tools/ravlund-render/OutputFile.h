#pragma once

#include "Failure.h"

#include <memory>
#include <optional>

namespace render
{

// A file written under a hidden temporary name beside its target and moved
// over the target only when complete. Dropped before commit(), it leaves
// nothing behind.
class OutputFile
{
public:
    // Checks that the target can be written and opens the temporary file.
    static Outcome<std::unique_ptr<OutputFile>> create (const juce::File& target);

    // The same checks without creating anything, for a check long before the
    // writing starts.
    static std::optional<Failure> checkWritable (const juce::File& target);

    // Closes the stream if still open and moves the finished temporary file
    // over the target.
    std::optional<Failure> commit();

    const juce::File target;
    std::unique_ptr<juce::FileOutputStream> stream; // on the temporary file

private:
    explicit OutputFile (const juce::File& target);

    juce::TemporaryFile temporary;
};

// True when both name the same file, through links too.
bool sameFile (const juce::File& a, const juce::File& b);

} // namespace render
