#include "HostedPlugin.h"

#include "processor/ParameterLayout.h"

#include <cmath>

namespace render
{

namespace
{
    juce::String listOfIds()
    {
        return juce::StringArray (ravlund::kParameterIds, static_cast<int> (std::size (ravlund::kParameterIds))).joinIntoString (", ");
    }

    // A JUCE plug-in derives each VST3 parameter ID from its string ID; a
    // DAW's automation finds the parameter the same way.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        const auto vstId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id));

        for (auto* p : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == vstId)
                return p;

        return nullptr;
    }

    struct NumberAndUnit
    {
        juce::String number, unit;
    };

    NumberAndUnit split (const juce::String& text)
    {
        const auto t = text.trim();
        const auto number = t.initialSectionContainingOnly ("+-.0123456789eE");
        return { number, t.substring (number.length()).trim() };
    }

    // What a parameter accepts, read from the texts the plug-in shows for it.
    struct Accepts
    {
        juce::StringArray choices; // a choice parameter: one of these texts
        double low = 0.0, high = 1.0;
        juce::String unit;
        bool percent = false;      // plain values are fractions, shown as %

        juce::String describe() const
        {
            if (! choices.isEmpty())
                return "one of " + choices.joinIntoString (", ");
            if (percent)
                return "a fraction from " + juce::String (low) + " to " + juce::String (high) + ", or a percentage such as 40%";
            return "a number from " + juce::String (low) + " to " + juce::String (high) + (unit.isEmpty() ? juce::String() : " " + unit);
        }
    };

    Accepts acceptsFor (juce::AudioProcessorParameter& p)
    {
        Accepts a;
        const int steps = p.getNumSteps();

        if (p.isDiscrete() && steps >= 2 && steps <= 64)
        {
            for (int i = 0; i < steps; ++i)
                a.choices.add (p.getText (static_cast<float> (i) / static_cast<float> (steps - 1), 1024));
            return a;
        }

        const auto bottom = split (p.getText (0.0f, 1024));
        const auto top = split (p.getText (1.0f, 1024));
        a.unit = bottom.unit.isNotEmpty() ? bottom.unit : p.getLabel();
        a.percent = a.unit == "%";
        const double scale = a.percent ? 0.01 : 1.0;
        a.low = parseNumber (bottom.number).value_or (0.0) * scale;
        a.high = parseNumber (top.number).value_or (1.0) * scale;
        return a;
    }

    // The normalised value for a typed plain value, through the plug-in's own
    // conversion, or nothing when the text is not a value it accepts.
    std::optional<float> normalisedFor (juce::AudioProcessorParameter& p, const Accepts& a, const juce::String& text)
    {
        if (! a.choices.isEmpty())
        {
            const int index = a.choices.indexOf (text, true);
            if (index < 0)
                return std::nullopt;
            return static_cast<float> (index) / static_cast<float> (a.choices.size() - 1);
        }

        const auto [numberText, unit] = split (text);
        auto value = parseNumber (numberText);
        if (! value || ! (unit.isEmpty() || unit.equalsIgnoreCase (a.unit)))
            return std::nullopt;

        if (a.percent && unit.isNotEmpty())
            *value *= 0.01;

        // A little slack for values typed from a rounded display.
        const double slack = 1.0e-9 * (a.high - a.low);
        if (*value < a.low - slack || *value > a.high + slack)
            return std::nullopt;

        return p.getValueForText (juce::String (*value));
    }
} // namespace

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    const double seconds = static_cast<double> (position) / rate;
    const double ppq = seconds * bpm / 60.0;

    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setIsPlaying (true);
    return info;
}

//==============================================================================
HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> p, double rate, int block, double tempo)
    : plugin (std::move (p)), sampleRate (rate), blockSize (block), transport (tempo, rate)
{
    plugin->setPlayHead (&transport);
}

HostedPlugin::~HostedPlugin()
{
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

Outcome<std::unique_ptr<HostedPlugin>> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                           int inputChannels, double tempo)
{
    if (! bundle.exists())
        return Failure { bundle.getFileName() + " is not installed: there is nothing at " + bundle.getFullPathName()
                         + ". Run make to build and install it, or pass --plugin PATH." };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return Failure { bundle.getFullPathName() + " is not a VST3 plug-in that can be loaded." };

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return Failure { "could not load " + bundle.getFullPathName() + (error.isEmpty() ? juce::String() : ": " + error) };

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    if (! instance->setBusesLayout (layout))
        return Failure { types[0]->name + " does not take a " + (inputChannels == 1 ? "mono" : "stereo") + " input with a stereo output." };

    // Offline, as a DAW bounces: no plug-in need keep up with a clock.
    instance->setNonRealtime (true);

    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance), sampleRate, blockSize, tempo));
}

std::optional<Failure> HostedPlugin::choose (const juce::String& program, const std::vector<Setting>& settings)
{
    chosen.clear();

    if (program.isEmpty())
        chosen.add (plugin->getProgramName (plugin->getCurrentProgram()));
    else
    {
        const int count = plugin->getNumPrograms();
        int index = -1;

        if (program.containsOnly ("0123456789"))
            index = program.getIntValue() < count && program.length() <= 3 ? program.getIntValue() : -1;
        else
            for (int i = 0; i < count && index < 0; ++i)
                if (plugin->getProgramName (i) == program)
                    index = i;

        if (index < 0)
        {
            juce::String list;
            for (int i = 0; i < count; ++i)
                list << juce::String (i).paddedLeft (' ', 4) << "  " << plugin->getProgramName (i) << "\n";

            return usageFailure ("unknown program \"" + program + "\". Give an index or one of the " + juce::String (count)
                                 + " names exactly:\n" + list.trimEnd());
        }

        plugin->setCurrentProgram (index);
        settle();
        chosen.add (plugin->getProgramName (index));
    }

    for (const auto& s : settings)
    {
        auto* p = findParameter (*plugin, s.id);

        if (p == nullptr)
            return usageFailure ("unknown parameter \"" + s.id + "\"; the parameters are " + listOfIds());

        const auto accepts = acceptsFor (*p);
        const auto value = normalisedFor (*p, accepts, s.value);

        if (! value)
            return usageFailure (s.id + " takes " + accepts.describe() + ", not \"" + s.value + "\"");

        p->setValueNotifyingHost (*value);
    }

    if (! settings.empty())
    {
        settle();

        for (const auto& s : settings)
        {
            const auto* p = findParameter (*plugin, s.id);
            chosen.add (s.id + " " + p->getCurrentValueAsText() + (p->getLabel().isEmpty() ? juce::String() : " " + p->getLabel()));
        }
    }

    return std::nullopt;
}

void HostedPlugin::settle()
{
    plugin->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (silence, midi);

    // Released, so that the next prepare really prepares again.
    plugin->releaseResources();
}

void HostedPlugin::start()
{
    transport.position = 0;
    plugin->prepareToPlay (sampleRate, blockSize);
}

void HostedPlugin::process (juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi);
    transport.position += block.getNumSamples();
}

juce::String HostedPlugin::describeChoice() const
{
    return chosen.joinIntoString (", ");
}

std::optional<double> HostedPlugin::plainValue (const juce::String& id)
{
    auto* p = findParameter (*plugin, id);
    if (p == nullptr)
        return std::nullopt;

    const auto [number, unit] = split (p->getCurrentValueAsText());
    const auto value = parseNumber (number);
    if (! value)
        return std::nullopt;
    return unit == "%" || p->getLabel() == "%" ? *value * 0.01 : *value;
}

double HostedPlugin::tailSeconds() const
{
    return plugin->getTailLengthSeconds();
}

} // namespace render
