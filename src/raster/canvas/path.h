#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/geometry/box.h"
#include "core/geometry/point.h"
#include "raster/canvas/transform.h"

namespace qv {

struct PointF {
    float x = 0, y = 0;
};

enum class PathVerb : unsigned char { Move, Line, Cubic, Close };

// A vector path with single-precision points: moves, lines, cubic Béziers and closes.
// Builders hand out a path only when it has at least two segments and every point is
// finite, so a `Path` is always drawable.
struct Path {
    std::vector<PathVerb> verbs;
    std::vector<PointF> points;  // one per move or line, three per cubic, none per close

    // The smallest box holding every point (control points included).
    Box bounds() const;
};

class PathBuilder {
public:
    void move_to(double x, double y);
    void line_to(double x, double y);
    void cubic_to(double x1, double y1, double x2, double y2, double x, double y);
    void close();
    // The path, or nothing when fewer than two segments were added or a point is not finite.
    std::optional<Path> finish() &&;

private:
    void add(double x, double y);
    Path path_;
    bool finite_ = true;
};

// Moves to the first point and draws a line to each following one; closed when asked.
std::optional<Path> polyline_path(std::span<const PointF> points, bool closed);
std::optional<Path> polyline_path(std::span<const Point> points, bool closed);

// The closed outline of a rectangle with corners rounded by `radius` (clamped to half the
// shorter side, and to 0 when negative).
std::optional<Path> rounded_rect_path(double x0, double y0, double x1, double y1, double radius);

// The path mapped through a transform; nothing when a mapped point is not finite.
std::optional<Path> transformed(const Path& path, const Transform& t);

}  // namespace qv
