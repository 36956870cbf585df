/*
 * Supplies the three LV2 host features a plug-in or its UI asks for. Each feature carries this
 * object as its handle, so the static callbacks reach its vectors, and the object must stay at one
 * address while they are in use.
 */
#pragma once

// The least an LV2 host provides: URIDs both ways, and a record of the sizes a UI asks for.

#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/ui/ui.h>
#include <juce_audio_processors/format_types/LV2_SDK/lv2/lv2/urid/urid.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
struct Lv2Host
{
    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<Lv2Host*> (handle)->uris;
        // Ids are positions plus one, so 0 is never handed out: "a" gets 1, "b" 2, and "a" again
        // 1.
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        const auto& uris = static_cast<Lv2Host*> (handle)->uris;
        // Zero, or an id past the end, gives nullptr.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    static int resize (LV2UI_Feature_Handle handle, int width, int height)
    {
        static_cast<Lv2Host*> (handle)->sizes.emplace_back (width, height);
        return 0;
    }

    LV2_URID map (const char* uri) { return mapUri (this, uri); }

    std::vector<std::string> uris;
    std::vector<std::pair<int, int>> sizes;
    LV2_URID_Map mapFeature { this, mapUri };
    LV2_URID_Unmap unmapFeature { this, unmapUri };
    LV2UI_Resize resizeFeature { this, resize };
};
} // namespace testsupport
