#include "core/geometry/pixel_rect.h"

namespace qv {

void merge_pixel_rects(std::vector<PixelRect>& rects, std::uint64_t slack) {
    std::erase_if(rects, [](const PixelRect& r) { return r.empty(); });
    std::sort(rects.begin(), rects.end(),
              [](const PixelRect& a, const PixelRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    // Each pass folds every rectangle into the first kept one it joins cheaply; a grown
    // rectangle may now join another, so passes repeat until nothing joins.
    for (bool joined = true; joined;) {
        joined = false;
        std::vector<PixelRect> kept;
        kept.reserve(rects.size());
        for (const PixelRect& r : rects) {
            bool placed = false;
            for (PixelRect& k : kept) {
                const PixelRect both = cover(k, r);
                if (both.area() <= k.area() + r.area() + slack) {
                    k = both;
                    placed = joined = true;
                    break;
                }
            }
            if (!placed) kept.push_back(r);
        }
        rects = std::move(kept);
    }
}

}  // namespace qv
