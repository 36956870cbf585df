// Undo as a user meets it: the editor in a window of its own on a virtual X
// display, a real click on KAST, real keys, and the right-click menu as it
// opens, read through its items' accessibility titles.

#include "editor/RavlundEditor.h"
#include "processor/RavlundProcessor.h"
#include "sprak/SprakHelpers.h"
#include "support/Display.h"
#include "support/HostX11.h"
#include "support/MessagePump.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
void pump (int milliseconds) { testsupport::pumpMessages (milliseconds); }

std::vector<float> normalised (RavlundProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

// The items of the menu that is open that a click can choose, by title, with
// their screen areas. A greyed-out item offers no such title, to a screen
// reader as to this test. Also the number of rows the menu shows, separators
// included.
struct OpenMenu
{
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> items;
    int rows = 0;
};

OpenMenu openMenu (const juce::Component& editor)
{
    OpenMenu menu;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != &editor && window->isShowing())
            for (auto* row : window->getChildren())
            {
                ++menu.rows;
                if (auto* handler = row->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                    menu.items.emplace_back (handler->getTitle(), row->getScreenBounds());
            }
    return menu;
}

juce::StringArray titles (const OpenMenu& menu)
{
    juce::StringArray t;
    for (const auto& item : menu.items)
        t.add (item.first);
    return t;
}
} // namespace

TEST (EditorUndoOnScreen, KastClickedThenTakenBackByKeysAndByTheMenu)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    // No window manager: a bare X server refuses some of JUCE's requests.
    testsupport::prepareHostX11();
    testsupport::ScopedLanguage languageFlags { false, false };
    testsupport::TemporaryHome home;
    ASSERT_TRUE (home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.settings().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                  "  <VALUE name=\"sprak\" val=\"sv\"/>\n  <VALUE name=\"skala\" val=\"100\"/>\n"
                                                  "</PROPERTIES>\n"));
    testsupport::Desktop desktop;
    ASSERT_TRUE (desktop.ok());

    RavlundProcessor processor;
    processor.setCurrentProgram (4);
    auto editor = std::make_unique<RavlundEditor> (processor);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (500);
    const auto at = [&] (int x, int y) { return editor->getScreenPosition() + juce::Point<int> (x, y); };

    // The menu, right-clicked on the background left of the cards.
    const auto menu = [&]
    {
        desktop.click (at (12, 420), 3);
        for (int wait = 0; wait < 30 && openMenu (*editor).rows == 0; ++wait)
            pump (100);
        return openMenu (*editor);
    };
    const auto choose = [&] (const OpenMenu& open, const juce::String& title)
    {
        for (const auto& [text, area] : open.items)
            if (text == title)
            {
                desktop.moveTo (area.getCentre());
                pump (200);
                desktop.click (area.getCentre(), 1);
                pump (300);
                return true;
            }
        return false;
    };

    // Nothing done yet: undo and redo are rows, greyed out, and only the sizes can be chosen.
    const auto before = normalised (processor);
    auto items = menu();
    EXPECT_EQ (items.rows, 8) << "undo, redo, a separator, five sizes";
    const juce::String sizes[] = { "100 %", "125 %", "150 %", "175 %", "200 %" };
    EXPECT_EQ (titles (items), juce::StringArray (sizes, 5));
    desktop.key ("Escape", {});
    pump (300);

    desktop.click (at (88, 591), 1); // KAST
    const auto rolled = normalised (processor);
    ASSERT_NE (rolled, before) << "KAST drew a new room";
    EXPECT_EQ (editor->getPanel()->getPresetBox().getSelectedId(), 0);

    desktop.key ("z", { "Control_L" });
    EXPECT_EQ (normalised (processor), before) << "Ctrl+Z";
    pump (200);
    EXPECT_EQ (editor->getPanel()->getPresetBox().getSelectedId(), 5) << "the box names program 4 again";
    desktop.key ("z", { "Control_L", "Shift_L" });
    EXPECT_EQ (normalised (processor), rolled) << "Ctrl+Shift+Z";
    desktop.key ("z", { "Control_L" });
    desktop.key ("y", { "Control_L" });
    EXPECT_EQ (normalised (processor), rolled) << "Ctrl+Y";

    items = menu();
    EXPECT_EQ (items.rows, 8);
    EXPECT_EQ (titles (items)[0], juce::String::fromUTF8 ("Ångra KAST"));
    EXPECT_EQ (titles (items)[1], "100 %") << juce::String::fromUTF8 ("\"Gör om\" greyed out");
    ASSERT_TRUE (choose (items, juce::String::fromUTF8 ("Ångra KAST")));
    EXPECT_EQ (normalised (processor), before) << "the menu's undo";

    // In English, on the panel the language button builds anew: the same history.
    desktop.click (at (262, 33), 1);
    pump (500);
    items = menu();
    EXPECT_EQ (items.rows, 8);
    EXPECT_EQ (titles (items)[0], "Redo ROLL") << "\"Undo\" greyed out";
    ASSERT_TRUE (choose (items, "Redo ROLL"));
    EXPECT_EQ (normalised (processor), rolled) << "the menu's redo";

    editor.reset();
    pump (100);
}
