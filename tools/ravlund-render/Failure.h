#pragma once

#include <juce_core/juce_core.h>

#include <variant>

namespace render
{

// Exit statuses: a script can tell a bad command line, and a plug-in that has
// no editor to capture, from every other failure.
enum ExitCode
{
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNoEditor = 3,
    kExitInterrupted = 130
};

// Everything that goes wrong ends as one message and one exit status.
struct Failure
{
    juce::String message;
    int exitCode = kExitFailed;
};

inline Failure usageFailure (const juce::String& message) { return { message, kExitUsage }; }

template <typename T>
using Outcome = std::variant<T, Failure>;

template <typename T>
const Failure* failureOf (const Outcome<T>& outcome)
{
    return std::get_if<Failure> (&outcome);
}

// Paths as the user should recognise them: relative to the working folder
// when inside it.
inline juce::String shown (const juce::File& file)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    return file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName();
}

} // namespace render
