#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The editor's zoom: 100 to 200 % of the 1000 x 640 panel, shared with the
// maker's sibling plug-ins through the settings file that holds the language
// (key "skala", value "100" ... "200"). Message thread only.
namespace skala
{

// The five sizes the menu offers, in percent.
inline constexpr int kSteg[] = { 100, 125, 150, 175, 200 };

// A stored text that is exactly one of the five steps, or nothing.
std::optional<int> tolka (const juce::String& stored);

// The step nearest to a scale factor (1.0 = 100 %); halfway goes up.
// Anything that is not a positive, finite number gives 100 %.
int narmaste (double factor);

// The desktop's Xft.dpi from an X resource-manager string ("Xft.dpi:\t192"),
// or nothing when it holds no usable value.
std::optional<double> xftDpi (const char* resources);

// Xft.dpi / 96 as the X server's resource database holds it now, or nothing
// (no display, no such resource).
std::optional<double> skrivbordet();

// The size used while the user has chosen none. `host` is the scale a host
// reported to the plug-in's view (a host that does not know reports 1, which
// says nothing); `desktop` the X desktop's scale; `juceScale` what JUCE
// already scales the whole window by on its own (its display scale), so the
// desktop scale is not applied twice.
int standard (std::optional<double> host, std::optional<double> desktop, double juceScale);

// The user's choice: what this process chose but could not store, else a
// valid value in the settings file, else nothing.
std::optional<int> vald();

// The user chose a size: it holds for every editor opened from now on, and
// goes to the settings file at once. Returns whether it was stored; when it
// was not, it holds in memory until the process ends.
bool valj (int procent);

} // namespace skala
