// Inside a host the C library's locale is the host's: drawing our texts and
// asking for the system language must leave it exactly as it was.

#include "sprak/SprakHelpers.h"
#include "sprak/Sprak.h"
#include "style/RavlundFonts.h"

#include <gtest/gtest.h>

#include <clocale>

TEST (HostLocale, TextAndLanguageQueriesLeaveItAlone)
{
    testsupport::ScopedEnvironment environment;
    environment.set ("LC_ALL", "C.UTF-8"); // the environment differs from the process locale

    const std::string before = std::setlocale (LC_ALL, nullptr);

    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    g.setFont (ravlundFont (14.0f, true, 0.1f));
    g.drawText (juce::String::fromUTF8 ("KÄLLARKAMMARE"), image.getBounds(), juce::Justification::centred);
    juce::SystemStats::getDisplayLanguage();
    sprak::systemetArEngelskt();

    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), before);
}
