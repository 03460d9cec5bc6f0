#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/geometry/pixel_rect.h"

namespace qv {

// A scene's shapes may be painted in bands of rows, each on a canvas of its own restricted
// to its rows (and each on a thread of its own), every shape into every band it reaches.
// Cut at whole rows, fills and strokes give each row of a band what one pass over the whole
// pixmap gives it. An image sampled under a turn (a turned text) does not, so texts are
// never painted in bands.
//
// About `count` bands of rows, together covering rows [0, height) from the top down, of
// about equal cost: the sum of `row_cost` (one per row; without it, each row costs the
// same) over their rows.
std::vector<PixelRect> cut_into_bands(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::span<const double> row_cost = {});

}  // namespace qv
