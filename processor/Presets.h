#pragma once

// The forty factory programs. Each sets ten parameters in plain units; the
// output level "niva" is never part of a program.

namespace ravlund
{

struct Preset
{
    const char* name; // UTF-8, Swedish only
    int group;        // 0..3, rows sorted by group
    float values[10]; // in kPresetParameterIds order
};

inline constexpr int kNumPresets = 40;

// The four groups' names (UTF-8, Swedish), by Preset::group: the preset
// selector's headings and the program guide's sections.
inline constexpr const char* kGroupNames[4] = { "RÖR", "SCHAKT", "SUG", "LÄCKA" };

// The parameters a program writes, in the order of Preset::values.
inline constexpr const char* kPresetParameterIds[10] = { "lengd", "diameter", "kondens", "vakuum", "insug",
                                                         "synk",  "sirap",    "rost",    "skarv",  "blandning" };

extern const Preset kPresets[kNumPresets];

} // namespace ravlund
