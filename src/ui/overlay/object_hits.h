#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/document/scene_object.h"
#include "core/geometry/point.h"

namespace qv {

// The topmost text object at `p`: one with fills whose area and fill region hold the point,
// or whose drawn outline passes within 5 of it. Returns its index in `objects`.
std::optional<std::size_t> topmost_text_object_at(std::span<const SceneObject> objects, Point p);

// Iterator steps over a cursor (the next index to look at), each advancing it past the match.
// The next object whose id is the first of `ids` (an empty list matches nothing).
std::optional<std::size_t> next_object_with_id(std::span<const SceneObject> objects, std::size_t& cursor,
                                               std::span<const std::uint64_t> ids);
// The next point strictly closer than `radius` to `position`.
std::optional<std::size_t> next_point_within(std::span<const Point> points, std::size_t& cursor, Point position,
                                             double radius);
// Whether one of objects[cursor...] is hit at `p`: its fill region, or its outline within
// `tolerance`; `all` is the whole list (holes and attachments are looked up there).
bool any_object_hit_at(std::span<const SceneObject> all, std::size_t cursor, Point p, double tolerance);

}  // namespace qv
