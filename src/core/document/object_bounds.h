#pragma once

#include <array>
#include <optional>
#include <span>

#include "core/document/scene_object.h"
#include "core/document/scene_objects.h"
#include "core/geometry/box.h"

namespace qv {

// The box of an object, unrotated. Lines use their stored ends (not the resolved ones) and
// include the bulge of a bend; texts use their content box, grown around a text box.
Box object_bounds(const SceneObject& object);

// A box that contains the object turned by its rotation.
Box rotated_object_bounds(const SceneObject& object);

// The box of the quadratic curve from `from` to `to` whose middle is pushed out by `bend`;
// absent when an end is not finite.
std::optional<Box> bent_curve_bounds(Point from, Point to, Bend bend);

// The curve's middle: the point the bend handle sits on.
Point bend_handle_point(Point from, Point to, Bend bend);

// The control point of the quadratic curve whose middle is `bend_handle_point`.
Point bend_control_point(Point from, Point to, Bend bend);

// The box of what is drawn: an elbow connector's path, a line's curve between its resolved
// ends, else the rotated box. Stroke widths and heads are left to the callers' margins.
Box object_visual_bounds(const SceneObject& object, SceneObjects objects);

// The corners top-left, top-right, bottom-right, bottom-left of `box` turned about its centre.
std::array<Point, 4> rotated_rect_corners(const Box& box, double angle);
std::array<Point, 4> rotated_rect_corners_at(const Box& box, double angle, double margin);

}  // namespace qv
