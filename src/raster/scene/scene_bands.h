#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/geometry/pixel_rect.h"
#include "raster/canvas/pixmap.h"

namespace qv {

// A scene's shapes may be painted in bands of rows, each on a canvas of its own restricted
// to its rows (and each on a thread of its own), every shape into every band it reaches.
// A canvas restricted to rows gives each of them what one pass over the whole pixmap gives
// it, except the rows next to the edge of what it may draw: there the rasteriser outlines a
// stroke of several segments or curves differently (it simplifies what lies beyond the
// edge), which moves the coverage of a few pixels of the edge row by a level or two. So a
// band is drawn with a margin of rows around it, and only its own rows are kept. An image
// sampled under a turn (a turned text) differs anyway, so turned texts are never painted in
// bands.
//
// About `count` bands of rows, together covering rows [0, height) from the top down, of
// about equal cost: the sum of `row_cost` (one per row; without it, each row costs the
// same) over their rows.
std::vector<PixelRect> cut_into_bands(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::span<const double> row_cost = {});

// Rows drawn beyond a band's own on either side, so that the band's own rows are never the
// edge rows. One row was measured enough over tens of thousands of strokes; two leave room.
inline constexpr std::uint32_t band_margin_rows = 2;

// The rows a canvas draws to give `rows` their pixels: `rows` and the margin on either side,
// within a pixmap `height` rows high.
PixelRect rows_with_margin(PixelRect rows, std::uint32_t height);

// Runs `paint(slot, band, rows)` for each of `bands` (rows of `pixmap` from the top down, as
// `cut_into_bands` gives them) on up to `threads` threads, each taking the next band as it
// finishes one; `slot`, below `threads`, names the thread, so a caller can give each tools
// of its own. `rows` are what its canvas is to draw, the band's and the margin, and the
// margin's pixels are put back afterwards. Every other band is painted in a first round
// and the rest in a second, so bands painted at the same time never reach the same rows; a
// band thinner than two margins is painted with the next. An exception thrown by `paint`
// (or here) stops the bands not yet begun and is thrown again here, as if this thread had
// painted the band; the pixmap's pixels are then undefined.
void paint_in_bands(Pixmap& pixmap, std::span<const PixelRect> bands, unsigned threads,
                    const std::function<void(unsigned slot, PixelRect band, PixelRect rows)>& paint);

}  // namespace qv
