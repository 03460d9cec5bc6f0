#include "raster/scene/scene_bands.h"

#include <algorithm>
#include <utility>

namespace qv {

bool keeps_whole_in_bands(const SceneObject& object) {
    return std::holds_alternative<Text>(object.kind) && object.rotation != 0.0;
}

std::vector<PixelRect> cut_into_bands(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::span<const PixelRect> whole) {
    if (height == 0) return {};
    count = std::clamp<std::uint32_t>(count, 1, height);
    // The rows of the objects kept whole, as open spans (top, bottom): a cut at a row inside
    // one would split it. Overlapping spans become one.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const PixelRect& r : whole)
        if (!r.empty()) spans.emplace_back(r.y, std::uint64_t{r.y} + r.height);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first < merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }

    std::vector<std::uint64_t> cuts;
    for (std::uint32_t k = 1; k < count; ++k) {
        std::uint64_t cut = std::uint64_t{height} * k / count;
        // The spans are in order, so the nearest edge keeps the cuts in order too.
        auto inside = std::upper_bound(merged.begin(), merged.end(), cut,
                                       [](std::uint64_t c, const auto& span) { return c < span.second; });
        if (inside != merged.end() && inside->first < cut)
            cut = cut - inside->first <= inside->second - cut ? inside->first : inside->second;
        if (cut == 0 || cut >= height || (!cuts.empty() && cuts.back() >= cut)) continue;
        cuts.push_back(cut);
    }
    std::vector<PixelRect> bands;
    bands.reserve(cuts.size() + 1);
    std::uint64_t top = 0;
    cuts.push_back(height);
    for (const std::uint64_t cut : cuts) {
        bands.push_back(PixelRect{0, static_cast<std::uint32_t>(top), width, static_cast<std::uint32_t>(cut - top)});
        top = cut;
    }
    return bands;
}

}  // namespace qv
