#pragma once

#include "EditHistory.h"
#include "Params.h"
#include "TunnelEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <vector>

class RavlundProcessor : public juce::AudioProcessor
{
public:
    RavlundProcessor();
    ~RavlundProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    const juce::String getName() const override { return "RAVLUND"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return ravlund::TunnelEngine::kTailSeconds; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram.load(); }

    // Applies the program's values, the current program's too. A VST3 host's
    // program parameter only gets here when it names another program, so a
    // host that re-sends the program it holds after reopening a project
    // leaves the restored values alone.
    void setCurrentProgram (int index) override;

    // The editor's own choice of program: applied like a host's, then
    // reported to the host as one edit of its program parameter, so that the
    // host holds what the plug-in holds.
    void selectProgram (int index);

    // Counts every program applied (and every undo or redo), so the editor
    // can follow a host that re-sends the program it already shows.
    int getProgramChangeCount() const noexcept { return programChanges.load(); }

    // Whether the preset box names the current program. A draw of the
    // randomiser leaves the program ("PRESET") until one is applied again.
    bool isProgramShown() const noexcept { return programShown.load(); }
    void leaveProgram() noexcept { programShown.store (false); }

    // The editor's own edits, each one step of the undo history (message
    // thread). An edit begins before the editor writes its first value and
    // names the parameters it may write; it ends when it is finished. Only
    // those parameters, and the program, are compared: the host may move
    // others meanwhile. Wheel notches carry their knob's ID as merge key.
    void beginEditorEdit (const juce::String& caption, std::initializer_list<const char*> paramIDs);
    void beginEditorEdit (const juce::String& caption, juce::Span<const char* const> paramIDs);
    void endEditorEdit (const char* mergeKey = nullptr);

    // Takes back or repeats one step: the parameters it changed, each as one
    // gesture, and, for a step that changed the program (a pick, KAST, KNUFF,
    // a die), the program index and box without applying the program.
    bool undoEdit();
    bool redoEdit();

    // The Swedish name of what undo or redo would take back, or empty.
    juce::String getUndoCaption() const;
    juce::String getRedoCaption() const;

    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // True while the tunnel has fallen silent and skips its per-sample work.
    bool isResting() const noexcept { return engine.isResting(); }

    // The snapshot the engine works from, "synk" folded into the intake time.
    ravlund::Params readParams() const;

    juce::AudioProcessorValueTreeState apvts;

    // Published for the editor by the audio thread; may lag a block.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> wetPeak { 0.0f };
    std::atomic<float> vakuumGain { 1.0f };
    std::atomic<float> insugMs { 121.0f };

private:
    void readHostTempo();
    void applyProgram (int index);
    bool applyEditStep (bool undo);
    ravlund::EditHistory::Program programNow() const;

    ravlund::TunnelEngine engine;
    std::vector<float> scratchL, scratchR;
    std::atomic<int> currentProgram { 0 };
    std::atomic<int> programChanges { 0 };
    std::atomic<bool> programShown { true };

    // Message thread only, like the editor that fills it.
    ravlund::EditHistory editHistory;
    struct OpenEdit
    {
        juce::String caption;
        std::vector<std::pair<int, float>> before; // parameter index, normalised value
        ravlund::EditHistory::Program program;
    };
    std::optional<OpenEdit> openEdit;
    float hostBpm = 124.0f;
    bool tailIsStale = false; // set while bypassed, so the tunnel restarts from silence
    bool freshStart = false;  // set by prepareToPlay: the first block starts at its own values

    // Resolved once so the audio thread never looks a parameter up by name.
    struct RawValues
    {
        std::atomic<float>* lengd {};
        std::atomic<float>* diameter {};
        std::atomic<float>* kondens {};
        std::atomic<float>* vakuum {};
        std::atomic<float>* insug {};
        std::atomic<float>* synk {};
        std::atomic<float>* sirap {};
        std::atomic<float>* rost {};
        std::atomic<float>* skarv {};
        std::atomic<float>* blandning {};
        std::atomic<float>* niva {};
    } raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RavlundProcessor)
};
