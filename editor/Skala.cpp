#include "Skala.h"

#include "sprak/Sprak.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace skala
{

namespace
{
    const char* const kKey = "skala";

    // A choice the settings file would not take (read-only disk, a file we
    // cannot read): it lasts for this process.
    std::optional<int>& ejSparad()
    {
        static std::optional<int> choice;
        return choice;
    }
} // namespace

std::optional<int> tolka (const juce::String& stored)
{
    for (int step : kSteg)
        if (stored == juce::String (step))
            return step;
    return std::nullopt;
}

int narmaste (double factor)
{
    if (! (factor > 0.0) || ! std::isfinite (factor))
        return kSteg[0];

    // Steps are 25 % apart: round to the nearest quarter, then keep in range
    // (limited first, so that an absurd desktop value still converts to int).
    const int percent = static_cast<int> (std::floor (std::min (factor, 10.0) * 4.0 + 0.5)) * 25;
    return std::clamp (percent, kSteg[0], kSteg[std::size (kSteg) - 1]);
}

std::optional<double> xftDpi (const char* resources)
{
    if (resources == nullptr)
        return std::nullopt;

    // One resource per line, "name:<whitespace>value".
    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (resources)))
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        if (name != "Xft.dpi" || ! line.containsChar (':'))
            continue;

        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (value.isEmpty() || ! value.containsOnly ("0123456789."))
            return std::nullopt;

        const double dpi = value.getDoubleValue();
        return dpi > 0.0 && std::isfinite (dpi) ? std::optional<double> (dpi) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> skrivbordet()
{
    // Our own short connection: the string is the server's resource database
    // as it stands when the connection opens, so a changed desktop setting
    // shows the next time an editor opens.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;

    const auto dpi = xftDpi (XResourceManagerString (display));
    XCloseDisplay (display);

    if (! dpi)
        return std::nullopt;
    return *dpi / 96.0;
}

int standard (std::optional<double> host, std::optional<double> desktop, double juceScale)
{
    if (host && *host > 0.0 && std::abs (*host - 1.0) > 1.0e-3)
        return narmaste (*host);

    if (desktop)
        return narmaste (*desktop / (juceScale > 0.0 ? juceScale : 1.0));

    return kSteg[0];
}

std::optional<int> vald()
{
    if (ejSparad())
        return ejSparad();

    const juce::PropertiesFile file (sprak::installningar());
    return tolka (file.getValue (kKey));
}

bool valj (int procent)
{
    if (sprak::sparaVarde (kKey, juce::String (procent)))
    {
        ejSparad().reset();
        return true;
    }

    ejSparad() = procent;
    return false;
}

} // namespace skala
