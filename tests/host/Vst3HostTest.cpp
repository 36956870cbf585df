// The built RAVLUND.vst3 loaded the way a DAW loads it: through the VST3
// factory and interfaces, with JUCE's VST3 hosting. Nothing here links the
// processor; everything crosses the plug-in's VST3 wrapper.

#include "support/HostX11.h"
#include "support/TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
// The built bundle, or another copy of it named by RAVLUND_VST3_BUNDLE in the
// environment: the package check loads the one unpacked from the .deb.
juce::File bundleUnderTest()
{
    const char* other = std::getenv ("RAVLUND_VST3_BUNDLE");
    return juce::File (other != nullptr && *other != '\0' ? juce::String::fromUTF8 (other) : juce::String (RAVLUND_VST3_BUNDLE));
}

const juce::File bundle = bundleUnderTest();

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

TEST (Vst3Host, ProgramChangesAfterARestore)
{
    // A host reopens a project (program 12, "Rost" edited) and sends the
    // program-change parameter again before audio starts: the restored edit
    // stands. Every later choice of a program applies it, the same one too.
    auto original = load();
    ASSERT_NE (original, nullptr);
    original->setCurrentProgram (12);
    byName (*original, "Rost")->setValueNotifyingHost (0.77f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto block = state (*original);

    auto p = load();
    ASSERT_NE (p, nullptr);
    auto* rost = byName (*p, "Rost");
    p->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    p->setCurrentProgram (12);
    EXPECT_EQ (p->getCurrentProgram(), 12);
    EXPECT_EQ (rost->getCurrentValueAsText(), "77 %") << "the re-send while reopening keeps the edit";

    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    auto runABlock = [&]
    {
        audio.clear();
        process (*p, audio, 256);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };

    runABlock();
    EXPECT_EQ (p->getCurrentProgram(), 12);
    EXPECT_EQ (rost->getCurrentValueAsText(), "77 %") << "the wrapper reports the restored value, not an older one";

    p->setCurrentProgram (12);
    runABlock();
    EXPECT_EQ (p->getCurrentProgram(), 12);
    EXPECT_EQ (rost->getCurrentValueAsText(), "20 %") << "choosing the program again applies it";

    rost->setValueNotifyingHost (0.5f);
    runABlock();
    p->setCurrentProgram (12);
    runABlock();
    EXPECT_EQ (rost->getCurrentValueAsText(), "20 %") << "and again after an edit";

    p->setCurrentProgram (31);
    runABlock();
    EXPECT_EQ (p->getCurrentProgram(), 31);
    EXPECT_EQ (rost->getCurrentValueAsText(), "75 %");
    EXPECT_EQ (byName (*p, juce::String::fromUTF8 ("Längd"))->getCurrentValueAsText(), "26 ms");
}

TEST (Vst3Host, AProgramSentBeforeTheRestoreIsNotReportedBackAfterIt)
{
    // A host that sends the stored program first and restores the state
    // after it (as Ardour does when it reopens a session): the values the
    // program set must not come back to the host once the state is restored.
    auto original = load();
    ASSERT_NE (original, nullptr);
    original->setCurrentProgram (1);
    auto* lengd = byName (*original, juce::String::fromUTF8 ("Längd"));
    lengd->setValueNotifyingHost (0.37f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto block = state (*original);

    auto p = load();
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);

    // The host's thread is not the plug-in's message thread, so the values
    // the program sets wait for the next block to be reported.
    p->setCurrentProgram (1);
    p->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    audio.clear();
    process (*p, audio, 256);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    auto* reopened = byName (*p, juce::String::fromUTF8 ("Längd"));
    EXPECT_NEAR (reopened->getValue(), 0.37f, 1.0e-6f);
    EXPECT_EQ (p->getCurrentProgram(), 1);
}

TEST (Vst3Host, StateSurvivesRestartsAndRateChanges)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    p->setCurrentProgram (33);
    byName (*p, "Sirap")->setValueNotifyingHost (0.9f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto before = state (*p);

    juce::AudioBuffer<float> audio (2, 1024);
    juce::Random rng (3);
    for (auto [rate, block] : { std::pair { 44100.0, 256 }, std::pair { 96000.0, 1024 }, std::pair { 96000.0, 64 }, std::pair { 22050.0, 1 } })
    {
        // A second prepare without a release in between, as some hosts do.
        p->prepareToPlay (rate, block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024; ++i)
                audio.setSample (c, i, rng.nextFloat() - 0.5f);
        process (*p, audio, block);
        EXPECT_LT (audio.getMagnitude (0, 1024), 1.0f);
        if (block > 64)
            p->releaseResources();
    }
    p->releaseResources();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (p->getCurrentProgram(), 33);
    EXPECT_EQ (state (*p), before);
}

TEST (Vst3Host, HostBypassPassesTheDryInput)
{
    auto makeInstance = []
    {
        auto p = load();
        p->setCurrentProgram (11);
        p->prepareToPlay (48000.0, 256);
        return p;
    };
    auto noise = [] (int seed)
    {
        juce::AudioBuffer<float> b (2, 2048);
        juce::Random rng (seed);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, 0.8f * (rng.nextFloat() - 0.5f));
        return b;
    };

    auto p = makeInstance();
    ASSERT_NE (p, nullptr);
    auto* bypass = p->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    auto ringing = noise (1);
    process (*p, ringing, 256); // leave a tail in the tunnel

    bypass->setValueNotifyingHost (1.0f);
    const auto input = noise (2);
    auto bypassed = input;
    process (*p, bypassed, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 256; i < 2048; ++i) // the first block may still carry the switch
            ASSERT_EQ (bypassed.getSample (c, i), input.getSample (c, i)) << c << ", " << i;

    // Back in: the tunnel starts from silence, as in a fresh instance.
    bypass->setValueNotifyingHost (0.0f);
    auto resumed = noise (3);
    auto freshOut = resumed;
    juce::AudioBuffer<float> settle (2, 256);
    settle.clear();
    process (*p, settle, 256);
    auto fresh = makeInstance();
    juce::AudioBuffer<float> freshSettle (2, 256);
    freshSettle.clear();
    process (*fresh, freshSettle, 256);
    process (*p, resumed, 256);
    process (*fresh, freshOut, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (resumed.getSample (c, i), freshOut.getSample (c, i), 1.0e-6f) << c << ", " << i;
}

TEST (Vst3HostEditor, OpensAndClosesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home; // the editor reads the shared settings file
    const std::string localeBefore = std::setlocale (LC_ALL, nullptr);

    auto p = load (48000.0, 256);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->hasEditor());
    p->prepareToPlay (48000.0, 256);

    // The host's audio thread keeps processing the whole time.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random rng (5);
        while (running)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * (rng.nextFloat() - 0.5f));
            p->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 640);
        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (round % 20 == 0 ? 120 : 10); // a few timer ticks now and then
        p->editorBeingDeleted (editor.get());
        editor.reset();
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    p->releaseResources();
    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), localeBefore) << "the C library's locale is the host's";
}
