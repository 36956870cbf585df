#include "EditorShot.h"

#include "HostedPlugin.h"
#include "OutputFile.h"
#include "Progress.h"
#include "ScreenCapture.h"

#include <algorithm>

namespace render
{

namespace
{
    bool blank (const ScreenPixels& pixels)
    {
        return std::all_of (pixels.argb.begin(), pixels.argb.end(), [&] (auto p) { return p == pixels.argb.front(); });
    }

    // The faces JUCE picked for the editor's default sans-serif and
    // monospaced text: it prefers some families where they are installed,
    // so the same editor draws differently from machine to machine.
    juce::String fontNames()
    {
        const auto family = [] (const juce::Font& font)
        {
            const auto typeface = font.getTypefacePtr();
            return typeface != nullptr ? typeface->getName() : juce::String ("none");
        };
        return family (juce::Font (juce::FontOptions (14.0f))) + " and "
               + family (juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain)));
    }

    juce::Image toImage (const ScreenPixels& pixels)
    {
        juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                data.setPixelColour (x, y, juce::Colour (pixels.argb[static_cast<std::size_t> (y * pixels.width + x)]));

        return image;
    }

    // Lets the plug-in's editor draw, then captures it every quarter second
    // until three captures in a row agree (or time runs out, for an editor
    // that never rests). Two agreeing a quarter second apart were not
    // enough: under the sanitizers a knob's last update sometimes came later
    // and moved a few of its pixels by one level. The message loop runs until
    // this timer stops it: the tool takes one picture per run, so JUCE's
    // plain dispatch loop serves, and nothing here needs JUCE's modal loops.
    class DrawingWatch final : private juce::Timer
    {
    public:
        DrawingWatch (juce::Component& windowToSize, juce::Component& editorToWatch)
            : window (windowToSize), editor (editorToWatch) {}

        std::optional<ScreenPixels> run()
        {
            deadline = juce::Time::getMillisecondCounter() + 10000;
            startTimer (250);
            juce::MessageManager::getInstance()->runDispatchLoop();
            return std::move (last);
        }

    private:
        void timerCallback() override
        {
            window.setSize (editor.getWidth(), editor.getHeight());
            const auto area = window.getScreenBounds();
            auto shot = captureScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());

            const bool same = shot && last && *shot == *last && ! blank (*shot);
            agreeing = same ? agreeing + 1 : 0;
            const bool settled = agreeing >= 2;
            if (! same)
                last = std::move (shot);

            if (settled || juce::Time::getMillisecondCounter() >= deadline || interrupted().load())
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        juce::Component& window;
        juce::Component& editor;
        juce::uint32 deadline = 0;
        int agreeing = 0;   // captures in a row that matched the one before
        std::optional<ScreenPixels> last;
    };
} // namespace

Outcome<juce::StringArray> captureEditor (const Options& o)
{
    if (! o.editorPng.hasFileExtension ("png"))
        return usageFailure ("the editor is written as PNG; give it a .png name, not " + shown (o.editorPng));

    // Checked now, written only once the pixels are in hand: nothing to
    // clean up if the display fails on the way.
    if (auto failure = OutputFile::checkWritable (o.editorPng))
        return *failure;

    auto loaded = HostedPlugin::load (o.plugin, o.sampleRate.value_or (48000.0), o.blockSize, 2, o.tempo);
    if (auto* f = failureOf (loaded))
        return *f;
    auto& plugin = *std::get<0> (loaded);

    if (auto failure = plugin.choose (o.program, o.settings))
        return *failure;

    plugin.start();

    // One silent block: the processor reads the host's tempo from the play
    // head while processing, and the editor shows what follows from it
    // (INSUG at a synced value).
    juce::AudioBuffer<float> silence (2, o.blockSize);
    silence.clear();
    plugin.process (silence);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.instance().createEditorIfNeeded());

    if (editor == nullptr)
        return Failure { plugin.instance().getName() + " has no editor to capture: the plug-in reports none", kExitNoEditor };

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return Failure { "there is no X display to draw the editor on" };

    // A bare window at the top left of the private display, holding the
    // editor the host made (which embeds the plug-in's own window).
    juce::Component window;
    window.setOpaque (true);
    window.addAndMakeVisible (*editor);
    window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
    window.addToDesktop (0);
    window.setVisible (true);

    const auto shot = DrawingWatch (window, *editor).run();

    window.removeAllChildren();
    editor.reset();
    window.removeFromDesktop();

    if (interrupted().load())
        return Failure { "interrupted; nothing was written", kExitInterrupted };
    if (! shot)
        return Failure { "could not read the editor's pixels back from the display" };
    if (blank (*shot))
        return Failure { plugin.instance().getName() + "'s editor drew nothing within 10 s" };

    auto png = OutputFile::create (o.editorPng);
    if (auto* f = failureOf (png))
        return *f;

    auto& file = *std::get<0> (png);
    if (! juce::PNGImageFormat().writeImageToStream (toImage (*shot), *file.stream))
        return Failure { "could not encode the editor as PNG" };

    file.stream->flush();
    if (const auto status = file.stream->getStatus(); status.failed())
        return Failure { "could not write " + shown (o.editorPng) + ": " + status.getErrorMessage() };

    if (auto failure = file.commit())
        return *failure;

    return juce::StringArray { "Editor: " + shown (o.editorPng) + " - " + juce::String (shot->width) + " x " + juce::String (shot->height) + " ("
                               + plugin.describeChoice() + ", " + juce::String (o.tempo, 0) + " bpm, language "
                               + (o.language.isEmpty() ? juce::String ("as currently set") : o.language) + ", fonts " + fontNames() + ")" };
}

} // namespace render
