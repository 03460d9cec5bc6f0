#pragma once

#include <span>
#include <vector>

#include "core/document/scene_object.h"
#include "core/document/scene_objects.h"

namespace qv {

using Polyline = std::vector<Point>;

// A stretch of a stroke drawn with one width (already multiplied by 5 for a highlighter).
// Consecutive runs share their boundary point.
struct WidthRun {
    std::vector<Point> points;
    double width = 0.0;
};

// The polylines stroked when `object` is drawn and measured by the outline hit test: the
// closed outline of a rectangle or ellipse (turned by its rotation), the shaft and head of
// a line or arrow, the width runs of a stroke. Texts and blur regions have none. An arrow
// with a head always yields two polylines, the shaft (possibly empty) and the head.
std::vector<Polyline> build_object_path(const SceneObject& object, SceneObjects objects);

// The width runs of a stroke of at least two points; pen runs are smoothed at their corners.
std::vector<WidthRun> stroke_width_runs(const SceneObject& object);

// Number of segments of an ellipse outline with the larger half axis `radius`.
std::size_t ellipse_segment_count(double radius);

// Number of segments a bent line is flattened into.
std::size_t curve_segment_count(Point p0, Point p1, Point p2);

// Head length of an arrow of stroke width `width`.
inline double arrow_head_length(double width) { return 3.84 * width; }

}  // namespace qv
