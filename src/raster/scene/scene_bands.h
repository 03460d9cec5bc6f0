#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/document/scene_object.h"
#include "core/geometry/pixel_rect.h"

namespace qv {

// A scene may be painted in bands of rows, each on a canvas of its own restricted to its
// rows (and each on a thread of its own), every object into every band it reaches. Cut at
// whole rows, fills and strokes give each row of a band what one pass over the whole pixmap
// gives it. Sampling an image under a turn does not: where each sample falls depends on
// the extent of the area drawn. An object that paints so must lie wholly inside one band.
//
// True for such an object, drawn under a canvas transform that only moves: a turned text,
// whose glyphs are images resampled to the turn.
bool keeps_whole_in_bands(const SceneObject& object);

// About `count` bands of rows, together covering rows [0, height) from the top down, of
// about equal cost: the sum of `row_cost` (one per row; without it, each row costs the
// same) over their rows. No cut lies between the first and last row of any of `whole` (the
// pixels of objects that must stay whole), so there may be fewer.
std::vector<PixelRect> cut_into_bands(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::span<const PixelRect> whole, std::span<const double> row_cost = {});

}  // namespace qv
