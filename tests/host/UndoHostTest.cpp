// Undo as a host sees it: the built RAVLUND.vst3 in JUCE's VST3 hosting,
// its editor in the host's window on a virtual X display, a real click on
// KAST and real keys, and the values the host reads afterwards.

#include "support/Display.h"
#include "support/HostX11.h"
#include "support/HostedVst3.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// Every parameter as the host reads it.
std::vector<float> hostValues (juce::AudioPluginInstance& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}
} // namespace

TEST (Vst3HostUndo, CtrlZAfterKastGivesTheHostTheRoomBefore)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;
    testsupport::Desktop desktop;
    ASSERT_TRUE (desktop.ok());

    auto p = testsupport::loadVst3 (48000.0, 256);
    ASSERT_NE (p, nullptr);
    auto editor = testsupport::openHostedEditor (*p);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 1000);
    const auto origin = editor->getScreenPosition();

    const auto before = hostValues (*p);
    desktop.click (origin + juce::Point<int> (88, 591), 1); // KAST
    pump (300);
    const auto rolled = hostValues (*p);
    ASSERT_NE (rolled, before) << "KAST reached the host";

    desktop.key ("z", { "Control_L" });
    pump (300);
    EXPECT_EQ (hostValues (*p), before) << "Ctrl+Z in the plug-in's window";

    desktop.key ("z", { "Control_L", "Shift_L" });
    pump (300);
    EXPECT_EQ (hostValues (*p), rolled) << "Ctrl+Shift+Z";

    p->editorBeingDeleted (editor.get());
    editor.reset();
    pump (100);
}
