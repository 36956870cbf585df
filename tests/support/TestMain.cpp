#include "Display.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// JUCE's message manager and GUI subsystem live for the whole run; the
// calling thread is the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (! testsupport::hasDisplay())
        setenv ("DISPLAY", testsupport::kNoDisplay, 1);

    juce::ScopedJuceInitialiser_GUI juce;

    return RUN_ALL_TESTS();
}
