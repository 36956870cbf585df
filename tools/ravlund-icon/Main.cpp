// ravlund-icon: the application's icon for the desktop menu, painted by the
// editor's own code: the tunnel picture of the first factory program, lit as
// if sound were passing, cut square from its well and set on the panel's
// dark surface.
//
//   ravlund-icon FOLDER SIZE...   writes FOLDER/SIZExSIZE/apps/ravlund.png

#include "processor/RavlundProcessor.h"
#include "style/RavlundColours.h"
#include "style/TunnelView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>

namespace
{
// The tunnel view keeps its read-out columns 200 px wide on either side and
// 10 px above and below the rings; the square between them is the picture.
constexpr int kSide = 200;
constexpr int kPicture = 600;

juce::Image tunnelPicture()
{
    RavlundProcessor processor;
    TunnelView view (processor);
    view.level = 1.0f;
    view.vakuumGain = 1.0f;
    view.setBounds (0, 0, 2 * kSide + kPicture, kPicture + 20);
    return view.createComponentSnapshot ({ kSide, 10, kPicture, kPicture }, true, 1.0f);
}

juce::Image icon (const juce::Image& picture, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto s = (float) size;
    const auto body = juce::Rectangle<float> (s, s).reduced (s * 0.04f);
    const auto corner = s * 0.18f;

    g.setColour (RavlundColours::panel);
    g.fillRoundedRectangle (body, corner);

    // The rings are a flattened oval: the middle of the picture, drawn taller
    // so the icon reads as a tunnel mouth even at small sizes.
    const auto well = body.reduced (s * 0.07f);
    g.setColour (RavlundColours::well);
    g.fillRoundedRectangle (well, corner * 0.6f);
    {
        juce::Graphics::ScopedSaveState clip (g);
        juce::Path mouth;
        mouth.addRoundedRectangle (well, corner * 0.6f);
        g.reduceClipRegion (mouth);
        const auto band = juce::Rectangle<int> (kPicture * 7 / 60, kPicture * 7 / 24, kPicture * 23 / 30, kPicture * 5 / 12);
        g.drawImage (picture, well.toNearestInt().getX(), well.toNearestInt().getY(), well.toNearestInt().getWidth(),
                     well.toNearestInt().getHeight(), band.getX(), band.getY(), band.getWidth(), band.getHeight());
    }

    g.setColour (RavlundColours::edgeHi);
    g.drawRoundedRectangle (body.reduced (0.5f), corner, std::max (1.0f, s / 128.0f));
    return image;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::fputs ("Usage: ravlund-icon FOLDER SIZE...\n", stderr);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto picture = tunnelPicture();

    for (int i = 2; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        if (size < 16 || size > 1024)
        {
            std::fprintf (stderr, "ravlund-icon: %s is not a size from 16 to 1024\n", argv[i]);
            return 2;
        }

        const auto file = folder.getChildFile (juce::String (size) + "x" + juce::String (size) + "/apps/ravlund.png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (icon (picture, size), out))
        {
            std::fprintf (stderr, "ravlund-icon: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
