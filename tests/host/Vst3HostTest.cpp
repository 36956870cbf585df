// The built RAVLUND.vst3 loaded the way a DAW loads it: through the VST3
// factory and interfaces, with JUCE's VST3 hosting. Nothing here links the
// processor; everything crosses the plug-in's VST3 wrapper.

#include "support/Bundles.h"
#include "support/HostedVst3.h"
#include "support/Display.h"
#include "support/HostX11.h"
#include "support/TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <thread>

namespace
{
using testsupport::loadVst3;
const juce::File bundle = testsupport::vst3Bundle();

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
    EXPECT_EQ (d.version, "1.2.1");
    EXPECT_EQ (d.category, "Fx|Reverb");
    EXPECT_FALSE (d.isInstrument);

    // The manifest a host reads before loading anything.
    const auto manifest = juce::JSON::parse (bundle.getChildFile ("Contents/Resources/moduleinfo.json"));
    ASSERT_TRUE (manifest.isObject());
    EXPECT_EQ (manifest["Name"].toString(), "RAVLUND");
    EXPECT_EQ (manifest["Version"].toString(), "1.2.1");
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
    auto p = loadVst3();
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
    testsupport::pumpMessages (50);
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
    auto original = loadVst3();
    ASSERT_NE (original, nullptr);
    original->setCurrentProgram (12);
    auto* rost = byName (*original, "Rost");
    ASSERT_NE (rost, nullptr);
    rost->setValueNotifyingHost (0.77f);
    original->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    process (*original, audio, 256);
    testsupport::pumpMessages (50);

    const auto block = state (*original);
    ASSERT_GT (block.getSize(), 0u);

    auto restored = loadVst3();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    testsupport::pumpMessages (50);

    EXPECT_EQ (restored->getCurrentProgram(), 12);
    EXPECT_EQ (byName (*restored, "Rost")->getCurrentValueAsText(), "77 %");
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (restored->getParameters()[i]->getCurrentValueAsText(), original->getParameters()[i]->getCurrentValueAsText()) << i;
}

TEST (Vst3Host, ProcessesAudio)
{
    auto p = loadVst3 (44100.0, 256);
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

// A host that breaks the rules and passes more samples than it announced
// (up to four times as many) must not overrun the wrapper's buffers: the
// call runs as announced-size blocks, so the output is the same audio cut
// into those blocks. Under AddressSanitizer an overrun fails here.
TEST (Vst3Host, ACallLongerThanAnnouncedRunsAsAnnouncedBlocks)
{
    constexpr int announced = 256;
    const std::vector<int> calls { 1024, 300, announced, 1000, 1, 513, 767, announced + 1 };

    juce::AudioBuffer<float> input (2, std::accumulate (calls.begin(), calls.end(), 0));
    juce::Random rng (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; ++i)
            input.setSample (c, i, rng.nextFloat() - 0.5f);

    // Runs the input through a fresh instance, each call cut into pieces of at most `piece`.
    const auto render = [&] (int piece)
    {
        auto p = loadVst3 (48000.0, announced);
        EXPECT_NE (p, nullptr);
        juce::AudioBuffer<float> audio (input);
        if (p == nullptr)
            return audio;
        p->prepareToPlay (48000.0, announced);
        juce::MidiBuffer midi;
        int start = 0;
        for (int call : calls)
        {
            for (int done = 0; done < call; done += piece)
            {
                juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start + done, std::min (piece, call - done));
                p->processBlock (view, midi);
            }
            start += call;
        }
        p->releaseResources();
        EXPECT_EQ (start, input.getNumSamples());
        return audio;
    };

    const auto oversize = render (std::numeric_limits<int>::max());
    const auto announcedBlocks = render (announced);

    ASSERT_EQ (oversize.getNumSamples(), announcedBlocks.getNumSamples());
    int differing = 0;
    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < oversize.getNumSamples(); ++i)
        {
            finite = finite && std::isfinite (oversize.getSample (c, i));
            differing += juce::exactlyEqual (oversize.getSample (c, i), announcedBlocks.getSample (c, i)) ? 0 : 1;
        }
    EXPECT_TRUE (finite);
    EXPECT_EQ (differing, 0);
    EXPECT_GT (oversize.getRMSLevel (0, 3500, 300), 1.0e-4f) << "the tail runs on through the long calls";
}

//==============================================================================
// Programs in the orders real hosts send them around reopening a project.
// A project holds program 5 with "Längd" moved from its 0.225 to 0.525. Hosts
// re-send the program they hold after a restore (some on every reopening,
// some once audio runs): that must never throw the move away. A program that
// differs from the plug-in's applies. Every row starts from a fresh instance
// and ends with the value, the program on both sides, and how many parameter
// gestures the host saw (gesture begins: the wrapper's reports from process()
// arrive as plain value changes).
namespace
{
struct ProgramHost : juce::AudioProcessorListener
{
    explicit ProgramHost (std::unique_ptr<juce::AudioPluginInstance> instance) : p (std::move (instance))
    {
        p->addListener (this);
        p->prepareToPlay (48000.0, 256);
        for (auto* prm : p->getParameters())
            if (prm->getName (100) == "Program")
                program = prm;
    }
    ~ProgramHost() override { p->removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++gestures;
        programGestures += (program != nullptr && index == program->getParameterIndex()) ? 1 : 0;
    }

    static void pump (int ms = 30) { testsupport::pumpMessages (ms); }

    void restore (const juce::MemoryBlock& project) { p->setStateInformation (project.getData(), static_cast<int> (project.getSize())); pump(); }
    void sendProgram (int index) { p->setCurrentProgram (index); pump(); }

    // Turns the message queue until no edit has reached the host for 300 ms
    // (at most 5 s): the plug-in's edits can reach a host on a later turn of
    // the queue, later still in a slow (sanitized) build.
    void settle()
    {
        for (int quiet = 0, turns = 0; quiet < 3 && turns < 50; ++turns)
        {
            const int seen = gestures;
            pump (100);
            quiet = gestures == seen ? quiet + 1 : 0;
        }
    }
    void runAudio (int blocks)
    {
        juce::AudioBuffer<float> audio (2, 256);
        for (int b = 0; b < blocks; ++b)
        {
            audio.clear();
            process (*p, audio, 256);
        }
        pump();
    }
    float lengd() const { return byName (*p, juce::String::fromUTF8 ("Längd"))->getValue(); }

    // The program the plug-in itself holds, as its saved state names it.
    int pluginProgram() const
    {
        // The host's state wraps the component's, base64 in an XML element.
        const auto block = state (*p);
        const auto outer = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        const auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock inner;
        if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
            return -1;
        const std::string bytes (static_cast<const char*> (inner.getData()), inner.getSize());
        const auto at = bytes.find ("program=\"");
        return at == std::string::npos ? -1 : std::atoi (bytes.c_str() + at + 9);
    }

    std::unique_ptr<juce::AudioPluginInstance> p;
    juce::AudioProcessorParameter* program = nullptr;
    int gestures = 0, programGestures = 0;
};

// "Längd" as a fresh instance holds it after the host chose the program.
float lengdOfProgram (int index)
{
    ProgramHost host (loadVst3());
    host.sendProgram (index);
    return host.lengd();
}

juce::MemoryBlock projectWithAMove()
{
    ProgramHost original (loadVst3());
    original.sendProgram (5);
    byName (*original.p, juce::String::fromUTF8 ("Längd"))->setValueNotifyingHost (0.525f);
    ProgramHost::pump();
    return state (*original.p);
}

struct ProgramRow
{
    const char* order;
    std::function<void (ProgramHost&, const juce::MemoryBlock& project)> steps;
    float lengd;
    int program; // on both sides
    int gestures;
};

void checkRows (const std::vector<ProgramRow>& rows, const juce::MemoryBlock& project)
{
    for (const auto& row : rows)
    {
        ProgramHost host (loadVst3());
        ASSERT_NE (host.program, nullptr);
        row.steps (host, project);
        host.runAudio (1); // what the wrapper reports from process() must not undo anything
        EXPECT_NEAR (host.lengd(), row.lengd, 1.0e-6f) << row.order;
        EXPECT_EQ (host.p->getCurrentProgram(), row.program) << row.order << ": the host's program";
        EXPECT_EQ (host.pluginProgram(), row.program) << row.order << ": the plug-in's program";
        EXPECT_EQ (host.gestures, row.gestures) << row.order;
    }
}
} // namespace

TEST (Vst3Host, ProgramsInEveryHostOrder)
{
    const auto project = projectWithAMove();
    const float moved = 0.525f, five = lengdOfProgram (5), other = lengdOfProgram (31);
    ASSERT_NEAR (five, 0.225f, 1.0e-3f);

    // The host sets every value it stored, the program last.
    const auto resendEverything = [] (ProgramHost& host, const juce::MemoryBlock& saved)
    {
        ProgramHost original (loadVst3());
        original.restore (saved);
        const auto& from = original.p->getParameters();
        for (int i = 0; i < from.size(); ++i)
            if (from[i] != original.program)
                host.p->getParameters()[i]->setValueNotifyingHost (from[i]->getValue());
        host.program->setValueNotifyingHost (original.program->getValue());
        ProgramHost::pump();
    };

    // A program applied by the host sets ten values, each in a gesture of
    // its own; the program parameter itself is never reported back.
    const std::vector<ProgramRow> rows {
        { "program sent first, then the restore",
          [] (ProgramHost& h, const auto& saved) { h.sendProgram (5); h.restore (saved); }, moved, 5, 10 },
        { "restore, program re-sent before any audio",
          [] (ProgramHost& h, const auto& saved) { h.restore (saved); h.sendProgram (5); }, moved, 5, 0 },
        { "restore, two blocks of audio, program re-sent",
          [] (ProgramHost& h, const auto& saved) { h.restore (saved); h.runAudio (2); h.sendProgram (5); }, moved, 5, 0 },
        { "restore, every stored value re-sent, program last",
          [&] (ProgramHost& h, const auto& saved) { h.restore (saved); resendEverything (h, saved); }, moved, 5, 0 },
        { "restore, audio, program re-sent twice",
          [] (ProgramHost& h, const auto& saved) { h.restore (saved); h.runAudio (2); h.sendProgram (5); h.sendProgram (5); }, moved, 5, 0 },
        { "restore, audio, program re-sent a second later",
          [] (ProgramHost& h, const auto& saved)
          {
              h.restore (saved);
              for (int i = 0; i < 10; ++i) { h.runAudio (19); ProgramHost::pump (100); }
              h.sendProgram (5);
          }, moved, 5, 0 },
        { "restore, audio, another program, then program 5",
          [] (ProgramHost& h, const auto& saved) { h.restore (saved); h.runAudio (2); h.sendProgram (31); h.sendProgram (5); }, five, 5, 20 },
        { "held automation of another program, every block",
          [] (ProgramHost& h, const auto& saved)
          {
              h.restore (saved);
              for (int b = 0; b < 8; ++b) { h.program->setValueNotifyingHost (31.0f / 39.0f); h.runAudio (1); }
          }, other, 31, 10 },
        { "a knob moved after the restore, then another program",
          [] (ProgramHost& h, const auto& saved)
          {
              h.restore (saved);
              byName (*h.p, "Rost")->setValueNotifyingHost (0.9f);
              h.runAudio (1);
              h.sendProgram (31);
          }, other, 31, 10 },
    };
    checkRows (rows, project);
}

TEST (Vst3Host, AProgramSentBeforeTheRestoreIsNotReportedBackAfterIt)
{
    // A host that sends the stored program first and restores the state
    // after it (as Ardour does when it reopens a session): the values the
    // program set must not come back to the host once the state is restored.
    auto original = loadVst3();
    ASSERT_NE (original, nullptr);
    original->setCurrentProgram (1);
    auto* lengd = byName (*original, juce::String::fromUTF8 ("Längd"));
    lengd->setValueNotifyingHost (0.37f);
    testsupport::pumpMessages (20);
    const auto block = state (*original);

    auto p = loadVst3();
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);

    // The host's thread is not the plug-in's message thread, so the values
    // the program sets wait for the next block to be reported.
    p->setCurrentProgram (1);
    p->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    audio.clear();
    process (*p, audio, 256);
    testsupport::pumpMessages (50);

    auto* reopened = byName (*p, juce::String::fromUTF8 ("Längd"));
    EXPECT_NEAR (reopened->getValue(), 0.37f, 1.0e-6f);
    EXPECT_EQ (p->getCurrentProgram(), 1);
}

TEST (Vst3Host, StateSurvivesRestartsAndRateChanges)
{
    auto p = loadVst3();
    ASSERT_NE (p, nullptr);
    p->setCurrentProgram (33);
    byName (*p, "Sirap")->setValueNotifyingHost (0.9f);
    testsupport::pumpMessages (20);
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
    testsupport::pumpMessages (20);

    EXPECT_EQ (p->getCurrentProgram(), 33);
    EXPECT_EQ (state (*p), before);
}

TEST (Vst3Host, HostBypassPassesTheDryInput)
{
    auto makeInstance = []
    {
        auto p = loadVst3();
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
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home; // the editor reads the shared settings file
    const std::string localeBefore = std::setlocale (LC_ALL, nullptr);

    auto p = loadVst3 (48000.0, 256);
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
        testsupport::pumpMessages (round % 20 == 0 ? 120 : 10); // a few timer ticks now and then
        p->editorBeingDeleted (editor.get());
        editor.reset();
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    p->releaseResources();
    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), localeBefore) << "the C library's locale is the host's";
}

TEST (Vst3HostEditor, TheEditorsProgramReachesTheHostOnce)
{
    // The same rows with the editor's preset box, clicked as a user clicks
    // it: the choice reaches the host as one edit of its program parameter,
    // so a host that re-sends what it holds after reopening keeps the
    // project as it was, and a host that echoes the edit changes nothing.
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;
    testsupport::Desktop desktop;
    ASSERT_TRUE (desktop.ok());

    ProgramHost original (loadVst3());
    original.sendProgram (5);
    original.settle(); // the host's own choice's edits are not the editor's
    const int gesturesBefore = original.gestures;

    auto editor = testsupport::openHostedEditor (*original.p);
    ASSERT_NE (editor, nullptr);

    // The box, then the middle of the third of the first column's eleven
    // rows (its heading, then the first group's programs): program 1.
    const auto before = desktop.topLevelWindows();
    desktop.click (editor->getScreenPosition() + juce::Point<int> (854, 46), 1);
    const auto menu = desktop.newWindow (before);
    ASSERT_TRUE (menu.has_value()) << "the preset box opened no menu";
    const auto item = juce::Point<int> (menu->getX() + 60, menu->getY() + menu->getHeight() * 5 / 22);
    desktop.moveTo (item);
    ProgramHost::pump (300);
    desktop.click (item, 1);
    for (int wait = 0; wait < 100 && original.p->getCurrentProgram() == 5; ++wait)
        ProgramHost::pump (100);

    const int chosen = original.p->getCurrentProgram();
    ASSERT_NE (chosen, 5) << "the editor's choice did not reach the host";
    EXPECT_EQ (chosen, 1) << "the row clicked";
    EXPECT_EQ (original.pluginProgram(), chosen);
    EXPECT_EQ (original.programGestures, 1) << "one edit of the program parameter";
    EXPECT_EQ (original.gestures - gesturesBefore, 11) << "and one for each of the ten values it set";
    const float chosenLengd = original.lengd();

    // The echo: the host sends the edit back; nothing changes, no second round.
    original.program->setValueNotifyingHost (original.program->getValue());
    original.runAudio (2);
    EXPECT_EQ (original.p->getCurrentProgram(), chosen);
    EXPECT_EQ (original.pluginProgram(), chosen);
    EXPECT_EQ (original.gestures - gesturesBefore, 11);
    EXPECT_NEAR (original.lengd(), chosenLengd, 1.0e-6f);

    original.p->editorBeingDeleted (editor.get());
    editor.reset();
    ProgramHost::pump (100);

    // A knob moves, the project is saved and reopened by a host that re-sends
    // the program it holds.
    byName (*original.p, juce::String::fromUTF8 ("Längd"))->setValueNotifyingHost (0.525f);
    ProgramHost::pump();
    const auto project = state (*original.p);
    checkRows ({ { "the editor's choice, a move, reopened, the host re-sends what it holds",
                   [chosen] (ProgramHost& h, const auto& saved) { h.restore (saved); h.runAudio (2); h.sendProgram (chosen); },
                   0.525f, chosen, 0 } },
               project);
}

TEST (Vst3HostPresetList, TheLastProgramOfTheLastGroupReachesTheHost)
{
    // The preset box's list through the host's window, at the largest zoom
    // that fits the screen (ctest runs this on a 1366 x 768 screen, at
    // 100 %, and on a 3840 x 2160 one, at 200 %). It opens below the box and
    // inside the screen, a group a column; a click at the foot of the last
    // column, on the last group's last program, gives the host that program
    // as one edit.
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;
    testsupport::Desktop desktop;
    ASSERT_TRUE (desktop.ok());
    const auto screen = desktop.screen();
    const int zoom = testsupport::largestZoomThatFits (screen);
    SCOPED_TRACE ("screen " + screen.toString().toStdString() + " at " + std::to_string (zoom) + " %");
    ASSERT_TRUE (home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.settings().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"skala\" val=\""
                                                  + juce::String (zoom) + "\"/>\n</PROPERTIES>\n"));

    ProgramHost host (loadVst3());
    host.sendProgram (5);
    const int gesturesBefore = host.gestures;
    auto editor = testsupport::openHostedEditor (*host.p);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 1000 * zoom / 100);
    const auto box = juce::Rectangle<int> (736, 30, 236, 32) * zoom / 100 + editor->getScreenPosition();

    const auto before = desktop.topLevelWindows();
    desktop.click (box.getCentre(), 1);
    const auto menu = desktop.newWindow (before);
    ASSERT_TRUE (menu.has_value()) << "the preset box opened no menu";
    EXPECT_TRUE (screen.contains (*menu)) << menu->toString();
    EXPECT_GE (menu->getY(), box.getBottom()) << "below the box, which is near the screen's top";
    EXPECT_LE (menu->getY(), box.getBottom() + 4 * zoom / 100);

    // The last column's last row: within its 30 px, over the menu's 2 px border.
    const auto item = juce::Point<int> (menu->getRight() - 40 * zoom / 100, menu->getBottom() - 17 * zoom / 100);
    desktop.moveTo (item);
    ProgramHost::pump (300);
    desktop.click (item, 1);
    for (int wait = 0; wait < 30 && host.p->getCurrentProgram() == 5; ++wait)
        ProgramHost::pump (100);

    EXPECT_EQ (host.p->getCurrentProgram(), 39);
    EXPECT_EQ (host.pluginProgram(), 39);
    EXPECT_NEAR (host.program->getValue(), 1.0f, 1.0e-6f) << "the program parameter at the last program";
    EXPECT_EQ (host.programGestures, 1) << "one edit of the program parameter";
    EXPECT_EQ (host.gestures - gesturesBefore, 11) << "and one for each of the ten values it set";

    host.p->editorBeingDeleted (editor.get());
    editor.reset();
    ProgramHost::pump (100);
}
