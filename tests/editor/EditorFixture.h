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
    // `zoom`, when given, is stored under "skala" as well. No X display is
    // reachable, so without a stored zoom the editor opens at 100 %.
    void openEditor (const char* language, const char* zoom = nullptr)
    {
        if (home == juce::File())
        {
            home = juce::File::createTempFile ("ravlund-home");
            ASSERT_TRUE (home.createDirectory());
            environment.set ("HOME", home.getFullPathName());
            environment.set ("DISPLAY", "");
        }
        settings = home.getChildFile (".config/Vandrofon/TRASSELBO.settings");
        ASSERT_TRUE (settings.getParentDirectory().createDirectory());
        juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");
        xml << "  <VALUE name=\"sprak\" val=\"" << language << "\"/>\n";
        if (zoom != nullptr)
            xml << "  <VALUE name=\"skala\" val=\"" << zoom << "\"/>\n";
        ASSERT_TRUE (settings.replaceWithText (xml + "</PROPERTIES>\n"));
        editor = std::make_unique<RavlundEditor> (processor);
    }

    void TearDown() override
    {
        editor.reset();
        testsupport::pumpMessages (5);
        if (home != juce::File())
            home.deleteRecursively();
    }

    RavlundPanel& panel() { return *editor->getPanel(); }

    testsupport::ScopedLanguage languageFlags { false, false };
    testsupport::ScopedEnvironment environment;
    juce::File home, settings;
    RavlundProcessor processor;
    std::unique_ptr<RavlundEditor> editor;
};
