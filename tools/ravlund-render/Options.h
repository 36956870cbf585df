#pragma once

#include "Failure.h"

#include <optional>
#include <vector>

namespace render
{

// One --set: a parameter's ID or name and its value as typed ("lengd", "45 ms").
struct Setting
{
    juce::String id;
    juce::String value;
};

struct Options
{
    juce::File input;          // none: the built-in demo
    juce::File output;         // the rendered WAV
    juce::File dry;            // none: the dry signal is not written
    juce::File editorPng;      // set: capture the editor instead of rendering audio
    juce::File plugin;         // the VST3 bundle
    juce::File impulse;        // set: render the impulse response instead, and measure it
    juce::File wet;            // set: the wet part of that response alone (with or without impulse)
    juce::File plot;           // with impulse: its decay curves as a PNG
    juce::File guide;          // set: the program guide (Markdown, plots beside it)
    juce::String program;      // an index or a name; empty: the plug-in's own start
    std::vector<Setting> settings;
    std::optional<double> sampleRate;
    int blockSize = 512;
    double tempo = 120.0;
    std::optional<double> tailSeconds; // none: what the plug-in reports
    double demoSeconds = 8.0;
    juce::String language;     // "sv", "en", or empty: the current shared setting
    std::optional<int> bits;   // 16, 24 or 32; none: 32-bit float WAV, 24-bit FLAC
    bool quiet = false;        // no progress bar and no summary
    bool help = false;
    bool version = false;
    bool listPrograms = false;
    bool listParameters = false;

    bool rendersDemo() const { return input == juce::File(); }
    bool measuresImpulse() const { return impulse != juce::File() || wet != juce::File(); }
};

// Reads the command line (without the program name). Relative paths are taken
// from `workingFolder`; without --plugin, the bundle is the first found on
// pluginSearchPath, starting with ~/.vst3 under `home`.
// Checks only the command line itself: files, the plug-in and its parameters
// are checked where they are used.
Outcome<Options> parseOptions (const juce::StringArray& args, const juce::File& workingFolder, const juce::File& home);

juce::String usage();

// A whole string as a finite number, or nothing; no leading or trailing junk.
std::optional<double> parseNumber (const juce::String& text);

} // namespace render
