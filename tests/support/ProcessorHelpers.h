#pragma once

#include "processor/RavlundProcessor.h"

#include <map>
#include <vector>

// Small helpers for driving a processor the way a host or the editor does.
namespace testsupport
{

inline juce::RangedAudioParameter& param (RavlundProcessor& p, const char* id)
{
    auto* param = p.apvts.getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *param;
}

inline float plain (RavlundProcessor& p, const char* id)
{
    auto& prm = param (p, id);
    return prm.convertFrom0to1 (prm.getValue());
}

inline void setPlain (RavlundProcessor& p, const char* id, float value)
{
    auto& prm = param (p, id);
    prm.setValueNotifyingHost (prm.convertTo0to1 (value));
}

// Every parameter's plain value, in host order.
inline std::vector<float> allPlain (RavlundProcessor& p)
{
    std::vector<float> values;
    for (auto* prm : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
    return values;
}

// Counts each parameter's begin and end gestures, by parameter index, as a host hears them.
struct Gestures : juce::AudioProcessorParameter::Listener
{
    explicit Gestures (RavlundProcessor& p) : processor (p)
    {
        for (auto* prm : processor.getParameters())
            prm->addListener (this);
    }
    ~Gestures() override
    {
        for (auto* prm : processor.getParameters())
            prm->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override { (starting ? begins : ends)[index]++; }

    RavlundProcessor& processor;
    std::map<int, int> begins, ends;
};

inline juce::MemoryBlock save (RavlundProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A play head that reports a fixed tempo, or no tempo at all.
struct FixedTempo : juce::AudioPlayHead
{
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

} // namespace testsupport
