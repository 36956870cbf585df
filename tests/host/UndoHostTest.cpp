// Undo as a host sees it: the built RAVLUND.vst3 in JUCE's VST3 hosting,
// its editor in the host's window on a virtual X display, a real click on
// KAST and real keys, and the values the host reads afterwards; and the
// host's keys, which a click on the editor leaves with the host.

#include "support/Display.h"
#include "support/HostX11.h"
#include "support/HostedVst3.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
void pump (int milliseconds) { testsupport::pumpMessages (milliseconds); }

// Every parameter as the host reads it.
std::vector<float> hostValues (juce::AudioPluginInstance& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

// A control of the host's own beside the plug-in, holding the host's
// keyboard (its transport, say): the keys it receives.
struct HostControl : juce::Component
{
    HostControl() { setWantsKeyboardFocus (true); }
    bool keyPressed (const juce::KeyPress& key) override
    {
        received.push_back (key);
        return true;
    }
    std::vector<juce::KeyPress> received;
};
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

TEST (Vst3HostUndo, AClickOnTheEditorLeavesTheHostItsKeys)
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
    const auto origin = editor->getScreenPosition();

    HostControl host;
    editor->addAndMakeVisible (host);
    host.setBounds (0, 0, 1, 1);
    const auto space = juce::KeyPress (juce::KeyPress::spaceKey);
    const auto ctrlZ = juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0);
    const auto hostGot = [&] (const juce::KeyPress& key)
    {
        const bool got = std::find (host.received.begin(), host.received.end(), key) != host.received.end();
        host.received.clear();
        return got;
    };

    // The host's control has the keyboard; then the pointer comes over the plug-in.
    host.grabKeyboardFocus();
    ASSERT_TRUE (desktop.focusHostWindow (reinterpret_cast<unsigned long> (editor->getPeer()->getNativeHandle())));
    desktop.moveTo (origin + juce::Point<int> (500, 600));
    desktop.moveTo (origin + juce::Point<int> (12, 420));
    desktop.key ("space", {});
    ASSERT_TRUE (hostGot (space)) << "the host's window had the keyboard to begin with";

    const auto before = hostValues (*p);
    struct Click
    {
        const char* what;
        juce::Point<int> at;
    };
    const Click clicks[] = {
        { "the editor's background", { 12, 420 } },
        { "KAST", { 88, 591 } },
    };
    for (const auto& click : clicks)
    {
        desktop.click (origin + click.at, 1);
        pump (300);

        desktop.key ("space", {});
        EXPECT_TRUE (hostGot (space)) << "Space after a click on " << click.what;
        desktop.key ("z", { "Control_L" });
        EXPECT_TRUE (hostGot (ctrlZ)) << "Ctrl+Z after a click on " << click.what;
    }
    EXPECT_NE (hostValues (*p), before) << "KAST drew a room, which the host's Ctrl+Z left alone";

    editor->removeChildComponent (&host);
    p->editorBeingDeleted (editor.get());
    editor.reset();
    pump (100);
}
