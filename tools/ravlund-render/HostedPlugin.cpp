/*
 * Wraps a VST3 instance for offline rendering. load checks the bundle, creates the first type
 * found in it with a mono or stereo input and a stereo output, and hands it to HostedPlugin. The
 * constructor installs a Transport as the play head, which reports a fixed tempo in 4/4 and a
 * sample position that process advances. choose applies a program and typed parameter values,
 * turning each text into a normalised value through Accepts, which reads the range and units from
 * the texts the plug-in shows. settle runs one silent block so these changes take hold. The
 * expected order is load, choose, start, then process for each block.
 */
#include "HostedPlugin.h"

#include "Names.h"
#include "processor/ParameterLayout.h"
#include "processor/Presets.h"
#include "sprak/Ordlista.h"

#include <algorithm>

#include <cmath>

namespace render
{

namespace
{
    // A JUCE plug-in derives each VST3 parameter ID from its string ID; a
    // DAW's automation finds the parameter the same way.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        const auto vstId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id));

        // Only HostedAudioProcessorParameter carries an ID, so other parameters are skipped. The
        // first match wins, and nullptr means this build lacks the ID.
        for (auto* p : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == vstId)
                return p;

        return nullptr;
    }

    // The English twin of a Swedish interface text, from the editor's own
    // word list; a text without one (Diameter, 1/8) reads the same in both.
    juce::String englishFor (const juce::String& swedish)
    {
        // A linear search; the first pair whose Swedish text matches wins.
        for (const auto& pair : sprak::kOrdlista)
            if (juce::String::fromUTF8 (pair.sv) == swedish)
                return juce::String::fromUTF8 (pair.en);
        return swedish;
    }

    struct NumberAndUnit
    {
        juce::String number, unit;
    };

    NumberAndUnit split (const juce::String& text)
    {
        const auto t = text.trim();
        // "45 ms" splits into "45" and "ms", and "-12.5dB" into "-12.5" and "dB".
        const auto number = t.initialSectionContainingOnly ("+-.0123456789eE");
        return { number, t.substring (number.length()).trim() };
    }

    // A unit a value may be typed in, and what it is worth in the unit the
    // plug-in shows.
    struct Unit
    {
        const char* name;
        double scale;
    };

    // Each scale converts a typed value into the shown unit; for "%" it gives the fraction the
    // plug-in takes. An empty unit accepts no unit at all.
    std::vector<Unit> unitsFor (const juce::String& shown)
    {
        if (shown == "ms")
            return { { "ms", 1.0 }, { "s", 1000.0 } };
        if (shown == "Hz")
            return { { "Hz", 1.0 }, { "kHz", 1000.0 } };
        if (shown == "%")
            return { { "%", 0.01 } };
        // The name points into the caller's string, so the list is valid only while that string
        // lives.
        if (shown.isNotEmpty())
            return { { shown.toRawUTF8(), 1.0 } };
        return {};
    }

    // What a parameter accepts, read from the texts the plug-in shows for it.
    struct Accepts
    {
        juce::StringArray choices; // a choice parameter: one of these texts
        // In plain units; for a percentage these are fractions.
        double low = 0.0, high = 1.0;
        juce::String unit;
        bool percent = false;      // plain values are fractions, shown as %

        juce::String choiceNames() const
        {
            juce::StringArray names;
            for (const auto& c : choices)
                names.add (englishFor (c) == c ? c : c + " (" + englishFor (c) + ")");
            return names.joinIntoString (", ");
        }

        juce::String range() const
        {
            if (! choices.isEmpty())
                return choiceNames();
            // A range of 0.25 to 1 reads "25 to 100 %".
            if (percent)
                return juce::String (juce::roundToInt (low * 100.0)) + " to " + juce::String (juce::roundToInt (high * 100.0)) + " %";
            return juce::String (low) + " to " + juce::String (high) + (unit.isEmpty() ? juce::String() : " " + unit);
        }

        juce::String describe() const
        {
            if (! choices.isEmpty())
                return "one of " + choiceNames();
            if (percent)
                return "a fraction from " + juce::String (low) + " to " + juce::String (high) + ", or a percentage such as 40%";

            juce::StringArray names;
            for (const auto& u : unitsFor (unit))
                names.add (u.name);
            // Other units are offered only where more than one exists, such as ms or s.
            return "a number from " + range() + (names.size() > 1 ? " (or in " + names.joinIntoString (" or ") + ")" : juce::String());
        }
    };

    Accepts acceptsFor (juce::AudioProcessorParameter& p)
    {
        Accepts a;
        const int steps = p.getNumSteps();

        // A discrete parameter with 2 to 64 steps becomes a list of texts read at evenly spaced
        // values i / (steps - 1); three steps are read at 0, 0.5 and 1.
        if (p.isDiscrete() && steps >= 2 && steps <= 64)
        {
            for (int i = 0; i < steps; ++i)
                a.choices.add (p.getText (static_cast<float> (i) / static_cast<float> (steps - 1), 1024));
            return a;
        }

        // Otherwise the range comes from the texts at both ends, and the unit from the text or,
        // failing that, from the label.
        const auto bottom = split (p.getText (0.0f, 1024));
        const auto top = split (p.getText (1.0f, 1024));
        a.unit = bottom.unit.isNotEmpty() ? bottom.unit : p.getLabel();
        a.percent = a.unit == "%";
        const double scale = a.percent ? 0.01 : 1.0;
        // An unreadable end falls back to 0 or 1.
        a.low = parseNumber (bottom.number).value_or (0.0) * scale;
        a.high = parseNumber (top.number).value_or (1.0) * scale;
        return a;
    }

    // The normalised value for a typed plain value, through the plug-in's own
    // conversion, or nothing when the text is not a value it accepts. A value
    // may carry a sign and any unit the shown one suggests (45ms, 0.045s); a
    // bare number for a percentage is the fraction itself; a choice is its
    // text in either language.
    std::optional<float> normalisedFor (juce::AudioProcessorParameter& p, const Accepts& a, const juce::String& text)
    {
        if (! a.choices.isEmpty())
        {
            // The index maps back to the same spacing that acceptsFor used to read the texts.
            for (int i = 0; i < a.choices.size(); ++i)
                if (sameName (text, a.choices[i]) || sameName (text, englishFor (a.choices[i])))
                    return static_cast<float> (i) / static_cast<float> (a.choices.size() - 1);
            return std::nullopt;
        }

        auto [numberText, unit] = split (text);
        // "+5" is accepted and "+-5" is refused.
        if (numberText.startsWithChar ('+'))
        {
            numberText = numberText.substring (1);
            if (numberText.startsWithChar ('-'))
                return std::nullopt;
        }
        auto value = parseNumber (numberText);
        if (! value)
            return std::nullopt;

        // With ms shown, "0.045s" becomes 0.045 × 1000 = 45; with % shown, "40%" becomes 0.4. A
        // bare number is taken unscaled.
        if (unit.isNotEmpty())
        {
            const auto units = unitsFor (a.unit);
            // A copy: clang 14 cannot capture a structured binding.
            const juce::String given = unit;
            const auto match = std::find_if (units.begin(), units.end(), [&given] (const Unit& u) { return given.equalsIgnoreCase (u.name); });
            if (match == units.end())
                return std::nullopt;
            *value *= match->scale;
        }

        // A little slack for values typed from a rounded display.
        const double slack = 1.0e-9 * (a.high - a.low);
        if (*value < a.low - slack || *value > a.high + slack)
            return std::nullopt;

        // The clamped plain value goes back through the plug-in's own text parser, so its mapping
        // to 0..1 is the plug-in's.
        return p.getValueForText (juce::String (std::clamp (*value, a.low, a.high)));
    }
} // namespace

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    // 96000 samples at 48000 Hz is 2 s. At 120 bpm that is ppq 4, and the last bar starts at 4; at
    // 150 bpm ppq is 5, and the bar still starts at 4.
    const double seconds = static_cast<double> (position) / rate;
    const double ppq = seconds * bpm / 60.0;

    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (ppq);
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    // The transport always reports that it is playing, at the constructor's tempo.
    info.setIsPlaying (true);
    return info;
}

//==============================================================================
HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> p, double rate, int block, double tempo)
    : plugin (std::move (p)), sampleRate (rate), blockSize (block), transport (tempo, rate)
{
    // The play head is cleared again in the destructor, after the resources are released.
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
    // Only the first description found in the bundle is used.
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return Failure { "could not load " + bundle.getFullPathName() + (error.isEmpty() ? juce::String() : ": " + error) };

    juce::AudioProcessor::BusesLayout layout;
    // An input count of 1 asks for mono; any other count asks for stereo.
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    if (! instance->setBusesLayout (layout))
        return Failure { types[0]->name + " does not take a " + (inputChannels == 1 ? "mono" : "stereo") + " input with a stereo output." };

    // Offline, as a DAW bounces: no plug-in need keep up with a clock.
    instance->setNonRealtime (true);

    // The instance's ownership moves into the new HostedPlugin.
    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance), sampleRate, blockSize, tempo));
}

std::vector<HostedPlugin::Parameter> HostedPlugin::parameters() const
{
    std::vector<Parameter> list;
    // Parameters come in kParameterIds order, leaving out any that the plug-in lacks. The name it
    // reports is taken as the Swedish text.
    for (const auto* id : ravlund::kParameterIds)
        if (auto* p = findParameter (*plugin, id))
        {
            const auto swedish = p->getName (1024);
            list.push_back ({ id, swedish, englishFor (swedish), p });
        }
    return list;
}

std::optional<HostedPlugin::Parameter> HostedPlugin::parameterNamed (const juce::String& name) const
{
    // A name may be the ID, the Swedish text or the English text.
    for (const auto& p : parameters())
        if (sameName (name, p.id) || sameName (name, p.swedish) || sameName (name, p.english))
            return p;
    return std::nullopt;
}

std::optional<Failure> HostedPlugin::choose (const juce::String& program, const std::vector<Setting>& settings)
{
    // Reset on every call, so describeChoice reflects only the latest choice.
    chosen.clear();
    const int count = plugin->getNumPrograms();

    // With no program given, the current one stays and only its name is recorded.
    if (program.isEmpty())
        chosen.add (plugin->getProgramName (plugin->getCurrentProgram()));
    else
    {
        int index = -1;
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add (plugin->getProgramName (i));

        if (program.containsOnly ("0123456789"))
        {
            // Digits pick by index only when there are at most three of them and they fall below
            // the count. With 30 programs, "29" is accepted, while "30" and "0005" fail, and with
            // no programs any index fails.
            index = program.getIntValue() < count && program.length() <= 3 ? program.getIntValue() : -1;
            if (index < 0)
                return usageFailure ("unknown program " + program + ": the indices run from 0 to " + juce::String (count - 1)
                                     + "; ravlund-render --list-programs lists them");
        }
        else
            for (int i = 0; i < count && index < 0; ++i)
                if (sameName (program, names[i]))
                    index = i;

        if (index < 0)
            return usageFailure ("unknown program \"" + program + "\"; " + didYouMean (closeNames (program, names))
                                 + "ravlund-render --list-programs lists all " + juce::String (count));

        // Settled before the settings, so the program's own values are in place before any of them
        // is overwritten.
        plugin->setCurrentProgram (index);
        settle();
        chosen.add (names[index]);
    }

    // Each parameter once, at the last value given for it, in the order of
    // those last values.
    struct Chosen
    {
        Parameter parameter;
        juce::String value;
    };
    std::vector<Chosen> resolved;

    for (const auto& s : settings)
    {
        const auto parameter = parameterNamed (s.id);

        if (! parameter)
        {
            // Each parameter offered once, under whichever of its names is
            // nearest to what was typed.
            juce::StringArray names;
            for (const auto& p : parameters())
            {
                // The ID is kept unless the Swedish or English name is strictly fewer edits away.
                auto nearest = p.id;
                for (const auto& name : { p.swedish, p.english })
                    if (editsBetween (s.id, name) < editsBetween (s.id, nearest))
                        nearest = name;
                names.add (nearest);
            }
            return usageFailure ("unknown parameter \"" + s.id + "\"; " + didYouMean (closeNames (s.id, names))
                                 + "ravlund-render --list-parameters lists them");
        }

        // Settings A=1, B=2, A=3 resolve to B=2 and then A=3.
        std::erase_if (resolved, [&] (const Chosen& c) { return c.parameter.id == parameter->id; });
        resolved.push_back ({ *parameter, s.value });
    }

    // Values are applied in order until the first that is not accepted, which stops the call with
    // a usage failure.
    for (const auto& c : resolved)
    {
        auto& p = *c.parameter.parameter;
        const auto accepts = acceptsFor (p);
        const auto value = normalisedFor (p, accepts, c.value);

        if (! value)
            return usageFailure (c.parameter.id + " takes " + accepts.describe() + ", not \"" + c.value + "\"");

        p.setValueNotifyingHost (*value);
    }

    if (! resolved.empty())
    {
        // Read back after settling, so the line shows the value text the plug-in now holds.
        settle();

        for (const auto& c : resolved)
        {
            const auto* p = c.parameter.parameter;
            chosen.add (c.parameter.id + " " + p->getCurrentValueAsText() + (p->getLabel().isEmpty() ? juce::String() : " " + p->getLabel()));
        }
    }

    return std::nullopt;
}

juce::StringArray HostedPlugin::programList() const
{
    // The groups are this tool's own table; another build of the plug-in
    // (--plugin) may have other programs, so they are shown only beside the
    // programs the table describes, all of them, in its order.
    bool tableMatches = plugin->getNumPrograms() == ravlund::kNumPresets;
    // The table is used only when the count and every name agree, in order.
    for (int i = 0; tableMatches && i < ravlund::kNumPresets; ++i)
        tableMatches = plugin->getProgramName (i) == juce::String::fromUTF8 (ravlund::kPresets[i].name);

    juce::StringArray lines;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
    {
        auto line = juce::String (i).paddedLeft (' ', 2) + "  " + plugin->getProgramName (i).paddedRight (' ', 18);
        if (tableMatches)
        {
            const auto group = juce::String::fromUTF8 (ravlund::kGroupNames[ravlund::kPresets[i].group]);
            line << "  " << group << " (" << englishFor (group) << ")";
        }
        // Trimming removes the name's padding when no group follows it.
        lines.add (line.trimEnd());
    }
    return lines;
}

juce::StringArray HostedPlugin::parameterList() const
{
    // What a render without --program starts from: the program the
    // plug-in opens with.
    // Columns at least two spaces apart, for eyes and for scripts alike.
    const auto row = [] (const juce::String& id, const juce::String& swedish, const juce::String& english, const juce::String& range,
                         const juce::String& value)
    {
        // The widths are minimums; a longer text pushes the later columns right, and two spaces
        // still separate them.
        return id.paddedRight (' ', 9) + "  " + swedish.paddedRight (' ', 10) + "  " + english.paddedRight (' ', 12) + "  "
               + range.paddedRight (' ', 14) + "  " + value;
    };

    juce::StringArray lines { row ("ID", "Swedish", "English", "range", "without --program") };
    for (const auto& p : parameters())
    {
        // The value is read from the plug-in's state at the moment of the call.
        const auto value = p.parameter->getCurrentValueAsText() + (p.parameter->getLabel().isEmpty() ? juce::String() : " " + p.parameter->getLabel());
        lines.add (row (p.id, p.swedish, p.english, acceptsFor (*p.parameter).range(), value));
    }
    return lines;
}

void HostedPlugin::settle()
{
    // Prepare, one silent block, then release, so a set program or value is processed once before
    // it is read back.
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
    // Rewinding to 0 puts the first block at a bar start; the plug-in is left prepared for
    // process.
    transport.position = 0;
    plugin->prepareToPlay (sampleRate, blockSize);
}

void HostedPlugin::process (juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    plugin->processBlock (block, midi);
    // Advanced after the block, so the next block reports its own start position.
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
    // A percentage is returned as a fraction, as Accepts treats it; "40 %" gives 0.4.
    return unit == "%" || p->getLabel() == "%" ? *value * 0.01 : *value;
}

double HostedPlugin::tailSeconds() const
{
    return plugin->getTailLengthSeconds();
}

} // namespace render
