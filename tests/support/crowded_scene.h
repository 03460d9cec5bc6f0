#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/document/scene_object.h"

namespace qv::test {

// Every kind of object (turned ones, texts and text boxes, highlighters, fills with holes)
// tiled densely over a w × h pixmap, so that any cut across it splits many; then hair-thin
// lines lying on, just above and just below each of `rows`; then two long slanted ones
// across the whole pixmap. Ids count up from 1.
std::vector<SceneObject> crowded_scene(double w, double h, std::span<const std::uint32_t> rows);

}  // namespace qv::test
