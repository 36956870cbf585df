#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The saved state: the parameter tree as XML, framed by the framework's
// binary header (magic "VC2!", a little-endian length, the text, a zero byte).

namespace ravlund
{

// Fills `dest` with the framed document of `copyOfTree` (a deep copy of the
// parameter tree, which this changes), adding the program index as the root's "program" attribute.
void writeState (juce::ValueTree copyOfTree, int program, juce::MemoryBlock& dest);

struct RestoredState
{
    juce::ValueTree tree;       // every parameter of `apvts`, in ID order
    std::optional<int> program; // set when the block names a valid program
};

// Reads a block back. Returns nothing when the block is not ours to restore;
// see the comment in SavedState.cpp for what is accepted.
std::optional<RestoredState> readState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& apvts,
                                        int numPrograms);

} // namespace ravlund
