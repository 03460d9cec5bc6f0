/*
 * Splits a pixmap's rows into bands of about equal cost and paints them on worker threads, each
 * band drawn with a margin of rows whose pixels are put back afterwards. `cut_into_bands` picks
 * the row cuts, `rows_with_margin` widens a band by the margin within the pixmap, and
 * `paint_in_bands` joins thin bands before painting alternate bands in two rounds.
 */
#include "raster/scene/scene_bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/threads/worker_pool.h"

namespace qv {

std::vector<PixelRect> cut_into_bands(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::span<const double> row_cost) {
    if (height == 0) return {};
    // There is at least one band and never more bands than rows.
    count = std::clamp<std::uint32_t>(count, 1, height);
    // Cost before each row; without costs every row costs the same.
    std::vector<double> before;
    if (row_cost.size() == height) {
        before.resize(std::size_t{height} + 1);
        // Negative row costs count as zero.
        for (std::uint32_t y = 0; y < height; ++y) before[y + 1] = before[y] + std::max(0.0, row_cost[y]);
        // A total of zero, NaN or infinity falls back to rows of equal cost.
        if (!(before.back() > 0.0) || !std::isfinite(before.back())) before.clear();
    }
    std::vector<std::uint64_t> cuts;
    for (std::uint32_t k = 1; k < count; ++k) {
        // Without costs, height 10 and count 3 give cuts at rows 3 and 6; the 64-bit product keeps
        // height × k from overflowing.
        std::uint64_t cut = std::uint64_t{height} * k / count;
        if (!before.empty()) {
            const double share = before.back() * k / count;
            // The first row boundary where the cost of the rows above reaches the k-th share.
            cut = static_cast<std::uint64_t>(std::lower_bound(before.begin(), before.end(), share) - before.begin());
        }
        // Drops cuts at either end or not below the last one, as when one costly row draws several
        // shares to one boundary, so fewer than `count` bands may result.
        if (cut == 0 || cut >= height || (!cuts.empty() && cuts.back() >= cut)) continue;
        cuts.push_back(cut);
    }
    std::vector<PixelRect> bands;
    bands.reserve(cuts.size() + 1);
    std::uint64_t top = 0;
    // The height closes the last band.
    cuts.push_back(height);
    for (const std::uint64_t cut : cuts) {
        bands.push_back(PixelRect{0, static_cast<std::uint32_t>(top), width, static_cast<std::uint32_t>(cut - top)});
        top = cut;
    }
    return bands;
}

PixelRect rows_with_margin(PixelRect rows, std::uint32_t height) {
    // Clamped at row 0: a band at row 1 with 5 rows in a pixmap 7 high gives rows 0 to 7.
    const std::uint32_t top = rows.y - std::min(rows.y, band_margin_rows);
    const std::uint64_t bottom =
        std::min<std::uint64_t>(height, std::uint64_t{rows.y} + rows.height + band_margin_rows);
    return PixelRect{rows.x, top, rows.width, static_cast<std::uint32_t>(std::max<std::uint64_t>(bottom, top) - top)};
}

void paint_in_bands(Pixmap& pixmap, std::span<const PixelRect> bands, unsigned threads,
                    const std::function<void(unsigned slot, PixelRect band, PixelRect rows)>& paint) {
    // Thin bands join the next, so that the margins of two bands of one round never meet.
    std::vector<PixelRect> joined;
    for (const PixelRect& band : bands) {
        // The joined band's own height is tested, so thin bands keep joining until it reaches two
        // margins.
        if (!joined.empty() && joined.back().height < 2 * band_margin_rows)
            joined.back().height = band.y + band.height - joined.back().y;
        else
            joined.push_back(band);
    }
    // A thin last band joins the one before it.
    if (joined.size() >= 2 && joined.back().height < 2 * band_margin_rows) {
        joined[joined.size() - 2].height += joined.back().height;
        joined.pop_back();
    }
    const std::size_t stride = pixmap.stride();
    auto paint_one = [&](unsigned slot, const PixelRect& band) {
        const PixelRect rows = rows_with_margin(band, pixmap.height);
        const std::size_t above = band.y - rows.y;
        const std::size_t below = rows.y + rows.height - (band.y + band.height);
        std::uint8_t* top = pixmap.pixels.data() + rows.y * stride;
        std::uint8_t* bottom = pixmap.pixels.data() + (std::size_t{band.y} + band.height) * stride;
        // The margin rows belong to neighbouring bands, which the other round has either not
        // painted yet or already finished, so restoring them keeps what that neighbour leaves
        // there.
        std::vector<std::uint8_t> kept((above + below) * stride);
        std::memcpy(kept.data(), top, above * stride);
        std::memcpy(kept.data() + above * stride, bottom, below * stride);
        paint(slot, band, rows);
        std::memcpy(top, kept.data(), above * stride);
        std::memcpy(bottom, kept.data() + above * stride, below * stride);
    };
    for (std::size_t round = 0; round < 2; ++round) {
        // Round 0 takes even positions and round 1 the odd ones, so five bands go three, then two.
        const std::size_t count = (joined.size() + 1 - round) / 2;
        const unsigned slots = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count));
        run_in_slots(shared_worker_pool(), count, slots,
                     [&](unsigned slot, std::size_t k) { paint_one(slot, joined[2 * k + round]); });
    }
}

}  // namespace qv
