#include "raster/scene/scene_bands.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::vector<PixelRect> cut_into_bands(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::span<const double> row_cost) {
    if (height == 0) return {};
    count = std::clamp<std::uint32_t>(count, 1, height);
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
