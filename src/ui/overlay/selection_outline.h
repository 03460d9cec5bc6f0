#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/document/scene_object.h"
#include "core/geometry/box.h"
#include "core/paths/object_outline.h"

namespace qv {

// The outline drawn around a selected object: its own drawn outline, else its box (turned by
// its angle, except for lines) grown by 3 × `scale`, closed. Empty for an index outside
// the list.
std::vector<Polyline> selection_outline(std::span<const SceneObject> objects, std::size_t index, double scale);

// One dash: its start and end on one segment.
struct Dash {
    Point from;
    Point to;
};

// Dashes 4 × `scale` long with gaps of 3 × `scale`, the pattern running on across corners
// (the phase at a point is the length walked from the first point). Only what lies within
// `frame` grown by a dash and a period is walked, so any finite coordinates give a bounded
// list, and the dashes near the frame are placed as on the whole walk.
std::vector<Dash> dash_polyline(std::span<const Point> points, double scale, const Box& frame);

}  // namespace qv
