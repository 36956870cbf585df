#pragma once

// The built RAVLUND.vst3 in JUCE's VST3 hosting, its editor in a window of
// the host's own on the screen, as the tests that click it need them.

#include "Bundles.h"
#include "MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace testsupport
{

inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    const auto bundle = vst3Bundle();
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.size() != 1)
        return nullptr;
    EXPECT_EQ (types[0]->fileOrIdentifier, bundle.getFullPathName()) << "the bundle under test";

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The host's editor window, opened at a known place on the screen.
inline std::unique_ptr<juce::AudioProcessorEditor> openHostedEditor (juce::AudioPluginInstance& p)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    testsupport::pumpMessages (500);
    return editor;
}

} // namespace testsupport
