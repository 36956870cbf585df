// The preset box's list as a user meets it: the editor in a window of its own
// on a virtual X display, at the largest zoom that fits the screen (ctest
// runs this on a 1366 x 768 laptop screen, where that is 100 %, and on a
// 3840 x 2160 one, where it is 200 %). The box is opened by a real click; the
// list's rows are read through their accessibility titles and actions and
// their places on the screen; programs and headings are clicked.

#include "editor/RavlundEditor.h"
#include "processor/RavlundProcessor.h"
#include "sprak/SprakHelpers.h"
#include "support/Display.h"
#include "support/HostX11.h"
#include "support/MessagePump.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
void pump (int milliseconds) { testsupport::pumpMessages (milliseconds); }

struct Row
{
    juce::String title;
    juce::Rectangle<int> area; // on the screen
    bool choosable = false;    // offers a screen reader "press"
    bool ticked = false;
};

struct OpenList
{
    juce::Rectangle<int> window;
    std::vector<Row> rows; // in the menu's order
};

// The list that is open: the one window on the desktop besides the editor.
std::optional<OpenList> openList (const juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != &editor && window->isShowing())
        {
            OpenList list { window->getScreenBounds(), {} };
            for (auto* row : window->getChildren())
                if (auto* handler = row->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                    list.rows.push_back ({ handler->getTitle(), row->getScreenBounds(),
                                           handler->getActions().contains (juce::AccessibilityActionType::press),
                                           handler->getCurrentState().isChecked() });
            return list;
        }
    return std::nullopt;
}
} // namespace

TEST (EditorPresetListOnScreen, WholeListAtTheBoxAndTheLastProgramPicked)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::ScopedLanguage languageFlags { false, false };
    testsupport::TemporaryHome home;
    testsupport::Desktop desktop;
    ASSERT_TRUE (desktop.ok());
    const auto screen = desktop.screen();
    const int zoom = testsupport::largestZoomThatFits (screen);
    const auto screenName = juce::String (screen.getWidth()) + "x" + juce::String (screen.getHeight());
    SCOPED_TRACE ("screen " + screenName.toStdString() + " at " + std::to_string (zoom) + " %");

    ASSERT_TRUE (home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.settings().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                  "  <VALUE name=\"sprak\" val=\"sv\"/>\n  <VALUE name=\"skala\" val=\""
                                                  + juce::String (zoom) + "\"/>\n</PROPERTIES>\n"));

    RavlundProcessor processor;
    auto editor = std::make_unique<RavlundEditor> (processor);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (500);
    ASSERT_EQ (editor->getWidth(), 1000 * zoom / 100);
    const auto at = [&] (int x, int y) { return editor->getScreenPosition() + juce::Point<int> (x, y) * zoom / 100; };
    const auto boxArea = juce::Rectangle<int> (736, 30, 236, 32) * zoom / 100 + editor->getScreenPosition();

    struct Language
    {
        const char* name;
        const char* headings[4];
    };
    const Language languages[] = { { "sv", { "RÖR", "SCHAKT", "SUG", "LÄCKA" } },
                                   { "en", { "PIPE", "SHAFT", "SUCTION", "LEAK" } } };

    for (const auto& language : languages)
    {
        SCOPED_TRACE (language.name);
        if (juce::String (language.name) == "en")
        {
            desktop.click (at (262, 33), 1); // the language button
            pump (500);
        }

        processor.setCurrentProgram (4);
        pump (200); // the panel's timer shows it

        const auto open = [&]
        {
            desktop.click (boxArea.getCentre(), 1);
            for (int wait = 0; wait < 30 && ! openList (*editor); ++wait)
                pump (100);
            pump (300); // drawn
            return openList (*editor);
        };
        auto list = open();
        ASSERT_TRUE (list.has_value()) << "a click on the box opened no list";
        {
            const auto file = juce::File (RAVLUND_PICTURES_DIR).getChildFile ("preset-list-" + screenName + "-" + language.name + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (desktop.screenshot(), out);
        }

        // Every row, in the list's order: each group's heading, then its ten programs.
        juce::StringArray expected;
        for (int group = 0; group < 4; ++group)
        {
            expected.add (juce::String::fromUTF8 (language.headings[group]));
            for (int program = 10 * group; program < 10 * group + 10; ++program)
                expected.add (processor.getProgramName (program));
        }
        juce::StringArray titles;
        for (const auto& row : list->rows)
            titles.add (row.title);
        ASSERT_EQ (titles, expected);

        for (size_t i = 0; i < list->rows.size(); ++i)
        {
            const auto& row = list->rows[i];
            SCOPED_TRACE (row.title.toStdString());
            const bool heading = (i % 11 == 0);
            EXPECT_EQ (row.choosable, ! heading);
            EXPECT_EQ (row.ticked, row.title == processor.getProgramName (4));

            // In sight: on the screen and within the list's window, not scrolled away.
            EXPECT_TRUE (screen.contains (row.area)) << row.area.toString();
            EXPECT_TRUE (list->window.contains (row.area)) << row.area.toString() << " in " << list->window.toString();

            // Read down each column, the columns from left to right.
            if (i > 0)
            {
                const auto& before = list->rows[i - 1].area;
                const bool below = row.area.getX() == before.getX() && row.area.getY() >= before.getBottom();
                const bool nextColumn = row.area.getX() >= before.getRight();
                EXPECT_TRUE (below || nextColumn) << row.area.toString() << " after " << before.toString();
            }
        }

        // At the box: below it, or above it; and across from it.
        const bool below = list->window.getY() >= boxArea.getBottom() && list->window.getY() <= boxArea.getBottom() + 4 * zoom / 100;
        const bool above = list->window.getBottom() <= boxArea.getY() && list->window.getBottom() >= boxArea.getY() - 4 * zoom / 100;
        EXPECT_TRUE (below || above) << "the list at " << list->window.toString() << ", the box at " << boxArea.toString();
        EXPECT_TRUE (list->window.getHorizontalRange().intersects (boxArea.getHorizontalRange()));

        // A heading chooses nothing and leaves the list open.
        const auto lastHeading = list->rows[33].area.getCentre();
        desktop.moveTo (lastHeading);
        desktop.click (lastHeading, 1);
        pump (300);
        EXPECT_EQ (processor.getCurrentProgram(), 4);
        list = openList (*editor);
        ASSERT_TRUE (list.has_value()) << "a click on a heading closed the list";

        // The last program of the last group, clicked.
        const auto last = list->rows.back().area.getCentre();
        desktop.moveTo (last);
        pump (200);
        desktop.click (last, 1);
        for (int wait = 0; wait < 30 && openList (*editor); ++wait)
            pump (100);
        EXPECT_FALSE (openList (*editor).has_value());
        EXPECT_EQ (processor.getCurrentProgram(), 39);
        EXPECT_EQ (editor->getPanel()->getPresetBox().getSelectedId(), 40);
    }

    editor.reset();
    pump (100);
}
