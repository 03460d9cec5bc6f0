#include "raster/scene/scene_bands.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv {

bool keeps_whole_in_bands(const SceneObject& object) {
    return std::holds_alternative<Text>(object.kind) && object.rotation != 0.0;
}

std::vector<PixelRect> cut_into_bands(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::span<const PixelRect> whole, std::span<const double> row_cost) {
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

    // Cost before each row; without costs every row costs the same.
    std::vector<double> before;
    if (row_cost.size() == height) {
        before.resize(std::size_t{height} + 1);
        for (std::uint32_t y = 0; y < height; ++y) before[y + 1] = before[y] + std::max(0.0, row_cost[y]);
        if (!(before.back() > 0.0) || !std::isfinite(before.back())) before.clear();
    }
    std::vector<std::uint64_t> cuts;
    for (std::uint32_t k = 1; k < count; ++k) {
        std::uint64_t cut = std::uint64_t{height} * k / count;
        if (!before.empty()) {
            const double share = before.back() * k / count;
            cut = static_cast<std::uint64_t>(std::lower_bound(before.begin(), before.end(), share) - before.begin());
        }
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
