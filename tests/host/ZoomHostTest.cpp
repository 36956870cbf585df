// The editor's zoom as a user meets it in a host: the built RAVLUND.vst3 in
// JUCE's VST3 hosting, its window on a virtual X display, and the mouse
// driven through XTest like a real one.

#include "support/Bundles.h"
#include "support/HostedVst3.h"
#include "support/Display.h"
#include "support/HostX11.h"
#include "support/Lv2Host.h"
#include "support/TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/atom/atom.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/buf-size/buf-size.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/core/lv2.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/instance-access/instance-access.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/options/options.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/ui/ui.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/urid/urid.h>

#include <cstring>
#include <dlfcn.h>

#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using testsupport::Desktop;
using testsupport::Lv2Host;

namespace
{
// Shorthand that every hosted-editor test calls between an action and the check that depends on
// it.
void pump (int milliseconds) { testsupport::pumpMessages (milliseconds); }
} // namespace

// Drives the hosted editor the way a user would. A right-click opens the menu, the bottom row is
// clicked, and the editor and its native window become 2000 x 1280. The choice is written to the
// settings file as skala 200, and a closed and reopened editor comes back at that size.
TEST (Vst3HostZoom, RightClickOnTheBackgroundChooses200AndItStays)
{
    // The window and the XTest mouse both need a running X server.
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;
    Desktop desktop;
    ASSERT_TRUE (desktop.ok());

    // Loaded at 48 kHz with 256-sample blocks.
    auto p = testsupport::loadVst3 (48000.0, 256);
    ASSERT_NE (p, nullptr);

    auto editor = testsupport::openHostedEditor (*p);
    ASSERT_NE (editor, nullptr);
    // The base size is 1000 x 640, and the zoom checks below expect exact multiples of it: 150 %
    // gives 1500 x 960 and 200 % gives 2000 x 1280.
    EXPECT_EQ (editor->getWidth(), 1000) << "nothing stored, a host and a desktop that say 100 %";
    EXPECT_EQ (editor->getHeight(), 640);

    // A right-click on the panel's background, left of the cards, opens a
    // new window on the desktop: the menu.
    const auto origin = editor->getScreenPosition();
    // Snapshot taken before the click, so that newWindow can pick out the one window the click
    // adds.
    const auto before = desktop.topLevelWindows();
    // The offset is measured from the editor's top-left corner on screen. Button 3 is the right
    // button in X11's numbering.
    desktop.click (origin + juce::Point<int> (12, 420), 3);

    const auto menu = desktop.newWindow (before);
    ASSERT_TRUE (menu.has_value()) << "no menu opened";
    EXPECT_LT (menu->getHeight(), 400);

    // "200 %" is the last row, under undo, redo, a separator and four sizes:
    // rest on it, then click.
    const auto item = juce::Point<int> (menu->getCentreX(), menu->getY() + menu->getHeight() * 15 / 16);
    desktop.moveTo (item);
    pump (300);
    desktop.click (item, 1);
    // Polls up to 30 times at 100 ms, so at most 3 s, and stops as soon as the width reaches 2000.
    // If it never does, the checks below fail.
    for (int wait = 0; wait < 30 && editor->getWidth() != 2000; ++wait)
        pump (100);

    EXPECT_EQ (editor->getWidth(), 2000);
    EXPECT_EQ (editor->getHeight(), 1280);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer is the host's native window, so this checks that the resize reached the window and
    // not only the component.
    EXPECT_EQ (peer->getBounds().getWidth(), 2000) << "the host's window itself";
    // A substring check on the XML that the settings file holds, in the same form the LV2 test
    // writes by hand.
    EXPECT_TRUE (home.settings().loadFileAsString().contains ("name=\"skala\" val=\"200\""));

    // Closed and opened again: the same size straight away.
    p->editorBeingDeleted (editor.get());
    editor.reset();
    pump (200);
    // There is no polling loop here: the stored size must already apply when the editor is
    // created.
    editor = testsupport::openHostedEditor (*p);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 2000);
    EXPECT_EQ (editor->getHeight(), 1280);

    p->editorBeingDeleted (editor.get());
    editor.reset();
    pump (100);
}

// A scale passed by the host sets the size when nothing is stored, and it is not written to the
// settings file.
TEST (Vst3HostZoom, TheHostsContentScaleIsTheDefault)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;

    auto p = testsupport::loadVst3 (48000.0, 256);
    ASSERT_NE (p, nullptr);
    auto editor = testsupport::openHostedEditor (*p);
    ASSERT_NE (editor, nullptr);

    // JUCE's host passes its scale on as the view's content scale.
    editor->setScaleFactor (1.5f);
    // 1.5 x 1000 = 1500 and 1.5 x 640 = 960. A scale applied twice would give 1000 x 1.5 x 1.5 =
    // 2250.
    pump (300);
    EXPECT_EQ (editor->getWidth(), 1500) << "once, not 1.5 x 1.5";
    EXPECT_EQ (editor->getHeight(), 960);
    // The settings file must not even be created.
    EXPECT_FALSE (home.settings().exists()) << "a default is not a choice";

    p->editorBeingDeleted (editor.get());
    editor.reset();
    pump (100);
}

//==============================================================================
TEST (Lv2UiZoom, TellsTheHostEachFixedSize)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;
    // A stored skala of 150 is written before anything loads, so the first UI opened below finds
    // it.
    ASSERT_TRUE (home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.settings().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                  "  <VALUE name=\"skala\" val=\"150\"/>\n</PROPERTIES>\n"));

    const juce::File bundle { RAVLUND_LV2_BUNDLE };
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // The binary's file name is the text between "lv2:binary <" and the next ">" in the manifest,
    // resolved inside the bundle.
    const auto binary = bundle.getChildFile (manifest.fromFirstOccurrenceOf ("lv2:binary <", false, false).upToFirstOccurrenceOf (">", false, false));
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here. RTLD_LOCAL
    // keeps the library's symbols out of the global namespace.
    void* library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();

    using PluginDescriptor = const LV2_Descriptor* (*) (std::uint32_t);
    using UiDescriptor = const LV2UI_Descriptor* (*) (std::uint32_t);
    // Index 0 asks each entry point for its first descriptor.
    const auto* plugin = reinterpret_cast<PluginDescriptor> (dlsym (library, "lv2_descriptor")) (0);
    const auto* ui = reinterpret_cast<UiDescriptor> (dlsym (library, "lv2ui_descriptor")) (0);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (ui, nullptr);

    Lv2Host host;
    std::int32_t maxBlock = 512;
    // LV2 option lists end with an all-zero entry. The maximum block length of 512 is passed as an
    // Int atom.
    const LV2_Options_Option pluginOptions[] = {
        { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlock), host.map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The plug-in instance gets URID mapping, bounded block length (which carries no data) and the
    // options above.
    const LV2_Feature map { LV2_URID__map, &host.mapFeature }, bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        options { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (pluginOptions) };
    const LV2_Feature* pluginFeatures[] = { &map, &bounded, &options, nullptr };
    // LV2 bundle paths end with a directory separator.
    const auto bundlePath = bundle.getFullPathName() + "/";
    LV2_Handle instance = plugin->instantiate (plugin, 48000.0, bundlePath.toRawUTF8(), pluginFeatures);
    ASSERT_NE (instance, nullptr);

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // A plain 200 x 200 window mapped on the root window, which each UI instance is given as its
    // parent.
    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 200, 0, 0, 0);
    XMapWindow (display, parent);
    // Sends the create and map requests to the server before any UI embeds into the window.
    XFlush (display);

    // Opens a UI with the host's scale (if any), and returns it with the sizes it asked for.
    const auto openUi = [&] (std::optional<float> hostScale)
    {
        // Static, so &scale names the same storage on every call. Each call overwrites it with the
        // host's scale, or 1 when there is none.
        static float scale = 1.0f;
        scale = hostScale.value_or (1.0f);
        const LV2_Options_Option uiOptions[] = {
            { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_UI__scaleFactor), sizeof (float), host.map (LV2_ATOM__Float), &scale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature access { LV2_INSTANCE_ACCESS_URI, instance },
            parentFeature { LV2_UI__parent, reinterpret_cast<void*> (static_cast<std::uintptr_t> (parent)) },
            resize { LV2_UI__resize, &host.resizeFeature }, uiOptionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (uiOptions) };
        const LV2_Feature* withScale[] = { &access, &parentFeature, &resize, &map, &uiOptionsFeature, nullptr };
        // Without a host scale, the options feature is left out entirely rather than passed as
        // 1.0.
        const LV2_Feature* withoutScale[] = { &access, &parentFeature, &resize, &map, nullptr };

        // Emptied so that lastSize sees only the sizes asked for by this instantiation.
        host.sizes.clear();
        LV2UI_Widget widget = nullptr;
        // The write function is a no-op and the controller is null, because these tests look only
        // at sizes.
        return ui->instantiate (ui, plugin->URI, bundlePath.toRawUTF8(), [] (LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {},
                                nullptr, &widget, hostScale ? withScale : withoutScale);
    };
    // Gives (0, 0) when no size was asked for, so a size check then fails instead of reading an
    // empty vector.
    const auto lastSize = [&] { return host.sizes.empty() ? std::pair<int, int> {} : host.sizes.back(); };

    // The stored size, whatever the host's scale.
    auto handle = openUi (2.0f);
    ASSERT_NE (handle, nullptr);
    // The stored 150 wins over the host's 2.0: 1000 x 1.5 = 1500 and 640 x 1.5 = 960.
    EXPECT_EQ (lastSize(), std::make_pair (1500, 960));
    ui->cleanup (handle);

    // Nothing stored: the host's scale, at opening and when it changes.
    ASSERT_TRUE (home.settings().deleteFile());
    // With the file gone, the host's 2.0 applies: 2000 x 1280.
    handle = openUi (2.0f);
    ASSERT_NE (handle, nullptr);
    EXPECT_EQ (lastSize(), std::make_pair (2000, 1280));

    const auto* optionsInterface = static_cast<const LV2_Options_Interface*> (ui->extension_data (LV2_OPTIONS__interface));
    ASSERT_NE (optionsInterface, nullptr);
    float changed = 1.25f;
    const LV2_Options_Option change[] = {
        { LV2_OPTIONS_INSTANCE, 0, host.map (LV2_UI__scaleFactor), sizeof (float), host.map (LV2_ATOM__Float), &changed },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The check follows set directly, with no message pumping, so the new size must be asked for
    // inside this call: 1.25 x 1000 = 1250 and 1.25 x 640 = 800.
    optionsInterface->set (handle, change);
    EXPECT_EQ (lastSize(), std::make_pair (1250, 800));
    ui->cleanup (handle);

    // The UI is cleaned up first, then the plug-in instance, then the parent window and the
    // display connection.
    plugin->cleanup (instance);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}

//==============================================================================
namespace
{
// The width of the first new top-level window a started program shows within
// ten seconds, or 0.
int widthOfTheWindowItOpens (const juce::StringArray& command)
{
    Desktop desktop;
    // Top-level windows that exist before the program starts are excluded from the result.
    const auto before = desktop.topLevelWindows();

    juce::ChildProcess program;
    // Started with no output streams to read. If the start fails, the width is 0.
    if (! program.start (command, 0))
        return 0;

    int width = 0;
    // Polls every 100 ms for up to 10 s and ignores new windows 200 px wide or narrower.
    for (int wait = 0; wait < 100 && width == 0; ++wait)
    {
        juce::Thread::sleep (100);
        for (const auto& [window, area] : desktop.topLevelWindows())
            if (before.count (window) == 0 && area.getWidth() > 200)
                width = area.getWidth();
    }
    // After the pause the windows are read again, and the last match wins.
    juce::Thread::sleep (300); // a window that grows once its editor is in place
    for (const auto& [window, area] : desktop.topLevelWindows())
        if (before.count (window) == 0 && area.getWidth() > 200)
            width = area.getWidth();

    // The program is killed rather than closed, and its exit is awaited for up to 5 s.
    program.kill();
    program.waitForProcessToFinish (5000);
    return width;
}

// The desktop's resource database, as xrdb would set it, for one test.
class XResources
{
public:
    // Writes the text as an 8-bit string into RESOURCE_MANAGER on the root window, replacing any
    // value; the length leaves out the terminator. If no display opens, nothing is set.
    explicit XResources (const char* text) : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
        {
            XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (text), static_cast<int> (std::strlen (text)));
            // XSync waits until the server has applied the property, so a program started right
            // after reads the new value.
            XSync (display, False);
        }
    }

    ~XResources()
    {
        if (display != nullptr)
        {
            // Removes the property so that later tests start with no resource database, then
            // closes this object's own connection.
            XDeleteProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER);
            XCloseDisplay (display);
        }
    }

private:
    Display* display;
};
} // namespace

// The standalone program starts at the desktop's scale from Xft.dpi when no size is stored, and a
// stored skala overrides it.
TEST (Vst3HostZoom, StandaloneFollowsXftDpiUntilASizeIsStored)
{
    if (! testsupport::hasDisplay())
        GTEST_SKIP() << "needs a display; ctest runs this under xvfb-run";

    testsupport::prepareHostX11();
    testsupport::TemporaryHome home;
    XResources resources ("Xft.antialias:\t1\nXft.dpi:\t192\n");

    // Xft.dpi 192 is the usual 200 % desktop.
    const int atDesktopScale = widthOfTheWindowItOpens ({ testsupport::standaloneProgram().getFullPathName() });
    // The range accepts the editor's 2000 px plus up to 39 px more that the standalone window may
    // measure.
    EXPECT_GE (atDesktopScale, 2000);
    EXPECT_LT (atDesktopScale, 2040);

    // A stored size wins.
    ASSERT_TRUE (home.settings().getParentDirectory().createDirectory());
    // A stored 125 should give 1000 x 1.25 = 1250, with the same 40 px allowance above it.
    ASSERT_TRUE (home.settings().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                  "  <VALUE name=\"skala\" val=\"125\"/>\n</PROPERTIES>\n"));
    const int stored = widthOfTheWindowItOpens ({ testsupport::standaloneProgram().getFullPathName() });
    EXPECT_GE (stored, 1250);
    EXPECT_LT (stored, 1290);
}
