// A plug-in that only reports what the VST3 wrapper hands each block, for
// the host tests of a call longer than the block size the host announced
// (which the wrapper runs as blocks of that size). Its output is the report:
//   left:  the play head's time in samples at every sample of the block;
//   right: the play head's position in quarter notes at the block's start;
//   MIDI:  every event that lies inside the block, where it lies, and a
//          controller 1 at the block's start. Events outside the block are
//          dropped, so an event handed to the wrong block goes missing.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class SplitProbe : public juce::AudioProcessor
{
public:
    SplitProbe() : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}

    const juce::String getName() const override { return "RAVLUND split probe"; }
    void prepareToPlay (double, int) override { kept.ensureSize (4096); }
    void releaseResources() override {}

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        const auto n = audio.getNumSamples();
        const auto position = getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::nullopt;
        const auto time = position ? position->getTimeInSamples().orFallback (-1) : -1;
        const auto ppq = position ? position->getPpqPosition().orFallback (-1.0) : -1.0;

        for (int i = 0; i < n; ++i)
        {
            audio.setSample (0, i, static_cast<float> (time + i));
            audio.setSample (1, i, static_cast<float> (ppq));
        }

        kept.clear();
        kept.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 0);
        for (const auto event : midi)
            if (event.samplePosition >= 0 && event.samplePosition < n)
                kept.addEvent (event.data, event.numBytes, event.samplePosition);
        midi.swapWith (kept);
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::MidiBuffer kept;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SplitProbe();
}
