#pragma once

// ravlund-render run as a program, and a scratch folder for what it writes.

#include <juce_core/juce_core.h>

namespace testsupport
{

inline const juce::File tool { RAVLUND_RENDER };

struct Run
{
    int exitCode;
    juce::String output; // stdout and stderr together
};

// The tool with `args`, under `environment` (NAME=value words for env) if any.
inline Run runTool (const juce::StringArray& args, const juce::StringArray& environment = {})
{
    juce::StringArray command;
    if (! environment.isEmpty())
    {
        command.add ("/usr/bin/env");
        command.addArray (environment);
    }
    command.add (tool.getFullPathName());
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command.joinIntoString (" ") };

    auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (120000))
    {
        process.kill();
        return { -1, "did not finish: " + output };
    }

    return { static_cast<int> (process.getExitCode()), output };
}

struct Scratch
{
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ravlund-render-test", {}, false);

    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    // Everything inside, hidden files too.
    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.add (f.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }
};

} // namespace testsupport
