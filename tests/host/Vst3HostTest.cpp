// The built RAVLUND.vst3 loaded the way a DAW loads it: through the VST3
// factory and interfaces, with JUCE's VST3 hosting. Nothing here links the
// processor; everything crosses the plug-in's VST3 wrapper.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::File bundle { RAVLUND_VST3_BUNDLE };

std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* prm : p.getParameters())
        if (prm->getName (100) == name)
            return prm;
    return nullptr;
}

juce::MemoryBlock state (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void process (juce::AudioPluginInstance& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}
} // namespace

TEST (Vst3Host, ModuleDescribesItself)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "RAVLUND");
    EXPECT_EQ (d.manufacturerName, "Vandrofon AUDIO");
    EXPECT_EQ (d.version, "1.1.0");
    EXPECT_EQ (d.category, "Fx|Reverb");
    EXPECT_FALSE (d.isInstrument);

    // The manifest a host reads before loading anything.
    const auto manifest = juce::JSON::parse (bundle.getChildFile ("Contents/Resources/moduleinfo.json"));
    ASSERT_TRUE (manifest.isObject());
    EXPECT_EQ (manifest["Name"].toString(), "RAVLUND");
    EXPECT_EQ (manifest["Version"].toString(), "1.1.0");
    EXPECT_EQ (manifest["Factory Info"]["Vendor"].toString(), "Vandrofon AUDIO");
    EXPECT_EQ (manifest["Factory Info"]["E-Mail"].toString(), "");

    const auto* classes = manifest["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    juce::StringArray categories;
    for (const auto& c : *classes)
    {
        categories.add (c["Category"].toString());
        EXPECT_EQ (c["Name"].toString(), "RAVLUND");
        EXPECT_EQ (c["Vendor"].toString(), "Vandrofon AUDIO");
        if (c["Category"].toString() == "Audio Module Class")
        {
            // The class ID is derived from the codes "Vdfn" and "Rvld".
            EXPECT_EQ (c["CID"].toString(), "ABCDEF019182FAEB5664666E52766C64");
            const auto* sub = c["Sub Categories"].getArray();
            ASSERT_NE (sub, nullptr);
            ASSERT_EQ (sub->size(), 2);
            EXPECT_EQ ((*sub)[0].toString() + "|" + (*sub)[1].toString(), "Fx|Reverb");
        }
    }
    EXPECT_TRUE (categories.contains ("Audio Module Class"));
}

TEST (Vst3Host, ParametersProgramsAndBuses)
{
    auto p = load();
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getName(), "RAVLUND");
    EXPECT_NEAR (p->getTailLengthSeconds(), 4.0, 1.0e-3);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_EQ (p->getBusCount (true), 1);
    EXPECT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);

    // Our eleven parameters come first, in layout order; the wrapper adds its own after them.
    const char* names[] = { "Längd", "Diameter", "Kondens", "Vakuum", "Insug", "Insug synk", "Sirap", "Rost", "Skarv", "Blandning", "Nivå" };
    const auto& params = p->getParameters();
    ASSERT_GE (params.size(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (params[i]->getName (100), juce::String::fromUTF8 (names[i])) << i;
    EXPECT_EQ (params[10]->getLabel(), "dB");

    // Programs: forty names, and a program change sets the values.
    ASSERT_EQ (p->getNumPrograms(), 40);
    EXPECT_EQ (p->getProgramName (0), juce::String::fromUTF8 ("Ventilrör"));
    EXPECT_EQ (p->getProgramName (14), "Gruvort");
    EXPECT_EQ (p->getProgramName (39), "Kokpanna");
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "9 ms");
    EXPECT_EQ (params[5]->getCurrentValueAsText(), "1/16");

    p->setCurrentProgram (14);
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    p->prepareToPlay (48000.0, 512);
    process (*p, audio, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (p->getCurrentProgram(), 14);
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "85 ms");
    EXPECT_EQ (params[5]->getCurrentValueAsText(), "1/4");
    EXPECT_EQ (params[2]->getCurrentValueAsText(), "75 %");

    // Buses: mono or stereo on each side, nothing else.
    struct Row { juce::AudioChannelSet in, out; bool ok; };
    const Row rows[] = { { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true },
                         { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), true },
                         { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
                         { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(), false } };
    p->releaseResources();
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), row.ok) << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

TEST (Vst3Host, StateSurvivesTheWrapper)
{
    auto original = load();
    ASSERT_NE (original, nullptr);
    original->setCurrentProgram (12);
    auto* rost = byName (*original, "Rost");
    ASSERT_NE (rost, nullptr);
    rost->setValueNotifyingHost (0.77f);
    original->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    process (*original, audio, 256);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    const auto block = state (*original);
    ASSERT_GT (block.getSize(), 0u);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (restored->getCurrentProgram(), 12);
    EXPECT_EQ (byName (*restored, "Rost")->getCurrentValueAsText(), "77 %");
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (restored->getParameters()[i]->getCurrentValueAsText(), original->getParameters()[i]->getCurrentValueAsText()) << i;
}

TEST (Vst3Host, ProcessesAudio)
{
    auto p = load (44100.0, 256);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> audio (2, 44100);
    juce::Random rng (42);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4410; ++i)
            audio.setSample (c, i, rng.nextFloat() - 0.5f);
    process (*p, audio, 256);

    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            finite = finite && std::isfinite (audio.getSample (c, i));
    EXPECT_TRUE (finite);
    EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 1.0f);
    EXPECT_GT (audio.getRMSLevel (0, 4410, 8820), 1.0e-4f) << "the tunnel rings on after the noise stops";
    p->releaseResources();
}
