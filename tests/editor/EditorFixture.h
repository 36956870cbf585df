#pragma once

#include "editor/RavlundEditor.h"
#include "sprak/SprakHelpers.h"
#include "sprak/Sprak.h"
#include "support/MessagePump.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

// A processor and its editor, with HOME in a temporary folder holding the
// shared settings file in the chosen language.
class EditorFixture : public ::testing::Test
{
protected:
    void openEditor (const char* language)
    {
        home = juce::File::createTempFile ("ravlund-home");
        ASSERT_TRUE (home.createDirectory());
        environment.set ("HOME", home.getFullPathName());
        settings = home.getChildFile (".config/Vandrofon/TRASSELBO.settings");
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (settings.replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                             "  <VALUE name=\"sprak\" val=\"") + language + "\"/>\n</PROPERTIES>\n"));
        editor = std::make_unique<RavlundEditor> (processor);
    }

    void TearDown() override
    {
        editor.reset();
        testsupport::pumpMessages (5);
        home.deleteRecursively();
    }

    RavlundPanel& panel() { return *editor->getPanel(); }

    testsupport::ScopedLanguage languageFlags { false, false };
    testsupport::ScopedEnvironment environment;
    juce::File home, settings;
    RavlundProcessor processor;
    std::unique_ptr<RavlundEditor> editor;
};
