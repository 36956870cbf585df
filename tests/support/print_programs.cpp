// The factory program table as text, for the host tests written as scripts:
// one tab-separated row per program, its index, its name (UTF-8) and its ten
// values in plain units, after a header row of the parameter ids.

#include "processor/Presets.h"

#include <cstdio>

int main()
{
    std::printf ("index\tname");
    for (const auto* id : ravlund::kPresetParameterIds)
        std::printf ("\t%s", id);
    std::printf ("\n");

    for (int i = 0; i < ravlund::kNumPresets; ++i)
    {
        const auto& preset = ravlund::kPresets[i];
        std::printf ("%d\t%s", i, preset.name);
        for (const auto value : preset.values)
            std::printf ("\t%.9g", static_cast<double> (value));
        std::printf ("\n");
    }
    return 0;
}
