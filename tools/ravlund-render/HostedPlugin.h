#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace render
{

// The transport a DAW would show the plug-in while bouncing: playing, 4/4,
// at a fixed tempo, from the start of the render.
class Transport final : public juce::AudioPlayHead
{
public:
    Transport (double tempo, double sampleRate) : bpm (tempo), rate (sampleRate) {}

    juce::Optional<PositionInfo> getPosition() const override;

    juce::int64 position = 0;

private:
    double bpm, rate;
};

// RAVLUND.vst3 loaded through JUCE's VST3 hosting, the way a DAW loads it:
// nothing of the processor is linked, everything crosses the VST3 interfaces.
class HostedPlugin
{
public:
    // Loads the bundle for `inputChannels` (1 or 2) in and stereo out.
    static Outcome<std::unique_ptr<HostedPlugin>> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                        int inputChannels, double tempo);

    // One host parameter under the three names a user may give it: its ID,
    // its Swedish name (what hosts show) and the editor's English for it.
    struct Parameter
    {
        juce::String id, swedish, english;
        juce::AudioProcessorParameter* parameter;
    };

    std::vector<Parameter> parameters() const;

    // By any of its names, ignoring case and accents.
    std::optional<Parameter> parameterNamed (const juce::String& name) const;

    // Selects the program (index or name), then sets each parameter from its
    // plain value; a parameter given twice takes the last value. Names, IDs
    // and values are checked against what the plug-in reports; on failure the
    // one-line message suggests near names or says what would be valid.
    std::optional<Failure> choose (const juce::String& program, const std::vector<Setting>& settings);

    // One line per program (index, name, and the group when the programs
    // are those of the tool's own table) and per parameter (ID, names, range
    // with unit or the choices, current value).
    juce::StringArray programList() const;
    juce::StringArray parameterList() const;

    // Prepared and silent at the chosen values, every glide on its target,
    // the transport at the start.
    void start();

    // One block at the transport position, which then moves on by the block.
    void process (juce::AudioBuffer<float>& block);

    // What was chosen, as the plug-in reports it: "Gruvort, lengd 45 ms".
    juce::String describeChoice() const;

    double tailSeconds() const;

    // A parameter's current plain value, read from the text the plug-in
    // shows for it ("29 ms" is 29, "40 %" is 0.4); nothing for an unknown ID.
    std::optional<double> plainValue (const juce::String& id);
    juce::AudioPluginInstance& instance() { return *plugin; }

    ~HostedPlugin();

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, double sampleRate, int blockSize, double tempo);

    // Changes set through the host reach the processor with the next block:
    // run one silent block so that they land before the real start.
    void settle();

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double sampleRate;
    int blockSize;
    Transport transport;
    juce::StringArray chosen;
};

} // namespace render
