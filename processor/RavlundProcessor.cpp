/*
 * Runs the plug-in around the parameter tree, the tunnel engine and the editor's undo history.
 * Each block copies the input into two scratch buffers and lets the engine work on them with a
 * snapshot from readParams. It then writes the result to one or two outputs and publishes meter
 * values through atomics for the editor. Programs write ten parameters as host gestures through
 * applyProgram, and state goes out and back through writeState and readState. Editor edits are
 * bracketed by beginEditorEdit and endEditorEdit, which compare values into EditHistory steps that
 * undo and redo replay.
 */
#include "RavlundProcessor.h"

#include "editor/RavlundEditor.h"

#include "ParameterLayout.h"
#include "Presets.h"
#include "SavedState.h"

#include <algorithm>
#include <cmath>
#include <utility>

RavlundProcessor::RavlundProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "RAVLUND", createLayout())
{
    using namespace ravlund;
    // Braced in RawValues field order, lengd through niva; another order would feed one
    // parameter's value to a different field.
    raw = { apvts.getRawParameterValue (ids::lengd),   apvts.getRawParameterValue (ids::diameter),
            apvts.getRawParameterValue (ids::kondens), apvts.getRawParameterValue (ids::vakuum),
            apvts.getRawParameterValue (ids::insug),   apvts.getRawParameterValue (ids::synk),
            apvts.getRawParameterValue (ids::sirap),   apvts.getRawParameterValue (ids::rost),
            apvts.getRawParameterValue (ids::skarv),   apvts.getRawParameterValue (ids::blandning),
            apvts.getRawParameterValue (ids::niva) };

    // The first program's values, not the layout defaults, are where a new instance starts.
    applyProgram (0);
}

RavlundProcessor::~RavlundProcessor() = default;

//==============================================================================
ravlund::Params RavlundProcessor::readParams() const
{
    ravlund::Params p;
    p.lengd = raw.lengd->load();
    p.diameter = raw.diameter->load();
    p.kondens = raw.kondens->load();
    p.vakuum = raw.vakuum->load();
    // hostBpm is the last tempo a play head gave, 124 until one gives any.
    p.insug = ravlund::synkToMs (raw.synk->load(), raw.insug->load(), hostBpm);
    p.sirap = raw.sirap->load();
    p.rost = raw.rost->load();
    p.skarv = raw.skarv->load();
    p.blandning = raw.blandning->load();
    p.niva = raw.niva->load();
    return p;
}

void RavlundProcessor::readHostTempo()
{
    // Any missing link in this chain keeps the previous tempo.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > 0.0) // a broken play head must not poison the intake time
                    hostBpm = static_cast<float> (*bpm);
}

void RavlundProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, readParams());
    // The next block then starts at its own values instead of gliding to them.
    freshStart = true;

    // At least one sample, so an announced size of zero still gives a usable buffer.
    const auto size = static_cast<size_t> (std::max (maximumExpectedSamplesPerBlock, 1));
    scratchL.assign (size, 0.0f);
    scratchR.assign (size, 0.0f);
}

void RavlundProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    // An empty block returns before the meters, which keep their last values.
    if (n <= 0 || channels <= 0)
        return;

    if (scratchL.size() < static_cast<size_t> (n))
    {
        // A block longer than announced: the one allocation the audio thread may make.
        scratchL.resize (static_cast<size_t> (n), 0.0f);
        scratchR.resize (static_cast<size_t> (n), 0.0f);
    }

    // Reads and clears the flag together, so only the first block after a bypass clears the
    // engine.
    if (std::exchange (tailIsStale, false))
        engine.clearSignal();

    readHostTempo();
    const auto params = readParams();
    // Published so the editor can show the synced intake time.
    insugMs.store (params.insug);

    // Values a host sets between prepareToPlay and the first block (an LV2
    // host's ports, a state restored after activation) are where the sound
    // starts, not something to glide to over its first milliseconds.
    if (std::exchange (freshStart, false))
        engine.startAt (params);

    // With a mono input, or a one-channel buffer, both scratch buffers start from channel 0.
    const bool stereoIn = getTotalNumInputChannels() > 1 && channels > 1;
    std::copy_n (buffer.getReadPointer (0), n, scratchL.data());
    std::copy_n (buffer.getReadPointer (stereoIn ? 1 : 0), n, scratchR.data());

    engine.process (scratchL.data(), scratchR.data(), n, params);

    const int outs = std::min (channels, getTotalNumOutputChannels());

    if (outs >= 2)
    {
        buffer.copyFrom (0, 0, scratchL.data(), n);
        buffer.copyFrom (1, 0, scratchR.data(), n);
    }
    else if (outs == 1)
    {
        // A mono output gets the mean of the two engine channels.
        auto* out = buffer.getWritePointer (0);
        for (int i = 0; i < n; ++i)
            out[i] = 0.5f * scratchL[static_cast<size_t> (i)] + 0.5f * scratchR[static_cast<size_t> (i)];
    }

    // Channels from outs upward, such as a second input channel past a mono output, are zeroed;
    // with no outputs every channel is.
    for (int ch = std::max (outs, 0); ch < channels; ++ch)
        buffer.clear (ch, 0, n);

    // Read from the engine after its work on this block.
    inputPeak.store (engine.inputMeter);
    wetPeak.store (engine.wetMeter);
    vakuumGain.store (engine.duckGain);
}

void RavlundProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The dry input on every output channel: a mono input on both sides, a
    // stereo input averaged into a mono output.
    midi.clear();

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (n <= 0 || channels <= 0)
        return;

    const bool stereoIn = getTotalNumInputChannels() > 1 && channels > 1;
    const int outs = std::min (channels, getTotalNumOutputChannels());

    // A mono input onto two outputs: channel 0 is copied to channel 1.
    if (outs >= 2 && ! stereoIn)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
    else if (outs == 1 && stereoIn)
    {
        // Halving first, then adding half of channel 1, leaves channel 0 as the mean of both.
        buffer.applyGain (0, 0, n, 0.5f);
        buffer.addFrom (0, 0, buffer, 1, 0, n, 0.5f);
    }

    for (int ch = std::max (outs, 0); ch < channels; ++ch)
        buffer.clear (ch, 0, n);

    // The room is silent while bypassed, and must not ring on with a stale
    // tail when the bypass ends.
    tailIsStale = true;
    // While bypassed, the meters show silence and a duck gain of 1.
    inputPeak.store (0.0f);
    wetPeak.store (0.0f);
    vakuumGain.store (1.0f);
}

juce::AudioProcessorEditor* RavlundProcessor::createEditor() { return new RavlundEditor (*this); }

//==============================================================================
int RavlundProcessor::getNumPrograms() { return ravlund::kNumPresets; }

const juce::String RavlundProcessor::getProgramName (int index)
{
    // Out of range gives an empty name.
    if (index < 0 || index >= ravlund::kNumPresets)
        return {};

    return juce::String::fromUTF8 (ravlund::kPresets[index].name);
}

void RavlundProcessor::setCurrentProgram (int index)
{
    // Unlike selectProgram, this reports nothing back to the host.
    applyProgram (index);
}

void RavlundProcessor::selectProgram (int index)
{
    if (index < 0 || index >= ravlund::kNumPresets)
        return;

    applyProgram (index);
    // Reported only after applyProgram has written the parameters.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void RavlundProcessor::applyProgram (int index)
{
    if (index < 0 || index >= ravlund::kNumPresets)
        return;

    // The index, the shown flag and the change count move before any parameter is written.
    currentProgram.store (index);
    programShown.store (true);
    ++programChanges;

    const auto& preset = ravlund::kPresets[index];

    // Ten parameters: niva is no part of a program and keeps its level, and an ID the tree lacks
    // is skipped.
    for (size_t i = 0; i < std::size (ravlund::kPresetParameterIds); ++i)
    {
        if (auto* param = apvts.getParameter (ravlund::kPresetParameterIds[i]))
        {
            // Each value is its own gesture, the preset's plain value written in normalised units.
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->convertTo0to1 (preset.values[i]));
            param->endChangeGesture();
        }
    }
}

//==============================================================================
void RavlundProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes and copies under the tree's own lock, which the audio
    // thread never takes.
    ravlund::writeState (apvts.copyState(), currentProgram.load(), destData);
}

void RavlundProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A rejected state returns here and changes nothing.
    auto restored = ravlund::readState (data, sizeInBytes, apvts, getNumPrograms());

    if (! restored)
        return;

    apvts.replaceState (restored->tree);

    // Without a valid program the index stays, but the box names it again either way.
    if (restored->program)
        currentProgram.store (*restored->program);
    programShown.store (true);
}

//==============================================================================
ravlund::EditHistory::Program RavlundProcessor::programNow() const
{
    return { currentProgram.load(), programShown.load() };
}

void RavlundProcessor::beginEditorEdit (const juce::String& caption, std::initializer_list<const char*> paramIDs)
{
    // The list lives for the whole call, so a span over it is enough.
    beginEditorEdit (caption, juce::Span<const char* const> (paramIDs.begin(), paramIDs.size()));
}

void RavlundProcessor::beginEditorEdit (const juce::String& caption, juce::Span<const char* const> paramIDs)
{
    // A still-open edit becomes its own step first, without a merge key.
    endEditorEdit(); // one edit at a time

    // The program at the start, kept to tell whether the edit moved it.
    OpenEdit edit { caption, {}, programNow() };
    const auto& params = getParameters();
    for (const char* id : paramIDs)
        if (auto* param = apvts.getParameter (id))
            edit.before.emplace_back (params.indexOf (param), param->getValue());
    openEdit = std::move (edit);
}

void RavlundProcessor::endEditorEdit (const char* mergeKey)
{
    if (! openEdit)
        return;

    const auto edit = std::move (*openEdit);
    openEdit.reset();

    ravlund::EditHistory::Step step { edit.caption, {}, edit.program, programNow() };
    const auto& params = getParameters();
    for (auto [index, before] : edit.before)
        if (const float after = params[index]->getValue(); ! juce::exactlyEqual (after, before))
            step.changes.push_back ({ index, before, after });

    // When no value changed and the program stayed, no step is added, so undo never takes back
    // nothing.
    if (step.changes.empty() && step.before == step.after)
        return;

    editHistory.add (std::move (step), mergeKey, juce::Time::getMillisecondCounterHiRes());
}

bool RavlundProcessor::undoEdit() { return applyEditStep (true); }

bool RavlundProcessor::redoEdit() { return applyEditStep (false); }

bool RavlundProcessor::applyEditStep (bool undo)
{
    // An edit still open is closed first, so this undo takes it back.
    endEditorEdit();
    const auto* step = undo ? editHistory.undo() : editHistory.redo();
    if (step == nullptr)
        return false;

    const auto& params = getParameters();
    for (const auto& change : step->changes)
    {
        // The index beginEditorEdit recorded, into the same getParameters list.
        auto* param = params[change.parameter];
        param->beginChangeGesture();
        // The stored values are normalised, so they go to the parameter unconverted.
        param->setValueNotifyingHost (undo ? change.before : change.after);
        param->endChangeGesture();
    }

    // Only a step that changed the program (a pick, KAST, KNUFF, a die)
    // takes it back. For any other the program stays where it is, which may
    // be one the host has loaded since.
    if (step->before == step->after)
        return true;

    const auto program = undo ? step->before : step->after;
    // Compared before storing: the host hears of it only when the index moved, not when only the
    // shown flag did.
    const bool programMoved = program.index != currentProgram.load();
    currentProgram.store (program.index);
    programShown.store (program.shown);
    // Lets the editor see the box change even when the index did not.
    ++programChanges;

    if (programMoved)
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
    return true;
}

juce::String RavlundProcessor::getUndoCaption() const
{
    const auto* step = editHistory.nextUndo();
    return step != nullptr ? step->caption : juce::String();
}

juce::String RavlundProcessor::getRedoCaption() const
{
    const auto* step = editHistory.nextRedo();
    return step != nullptr ? step->caption : juce::String();
}

//==============================================================================
bool RavlundProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    // Any pairing of mono and stereo main buses, such as mono in and stereo out.
    return monoOrStereo (layouts.getMainOutputChannelSet()) && monoOrStereo (layouts.getMainInputChannelSet());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new RavlundProcessor(); }
