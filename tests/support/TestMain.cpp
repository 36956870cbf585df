#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's message manager and GUI subsystem live for the whole run; the
// calling thread is the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
