/*
 * Builds single-precision paths from double coordinates. PathBuilder narrows each coordinate to
 * float and latches a flag once any point is not finite. finish hands the path out only when that
 * flag is clear and the path has at least two verbs. Polylines, rounded rectangles and transformed
 * copies all go through these rules, and give nothing when they fail.
 */
#include "raster/canvas/path.h"

#include "raster/canvas/narrow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {
namespace {}  // namespace

// The box includes cubic control points, so it can be larger than the curve itself.
Box Path::bounds() const {
    if (points.empty()) return {};
    float x0 = std::numeric_limits<float>::max(), y0 = std::numeric_limits<float>::max();
    float x1 = std::numeric_limits<float>::lowest(), y1 = std::numeric_limits<float>::lowest();
    for (PointF p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1, y1};
}

// A point that is not finite still goes in, which keeps the points paired with their verbs, but
// finish will then refuse the path.
void PathBuilder::add(double x, double y) {
    PointF p{narrow(x), narrow(y)};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) finite_ = false;
    path_.points.push_back(p);
}

void PathBuilder::move_to(double x, double y) {
    path_.verbs.push_back(PathVerb::Move);
    add(x, y);
}

void PathBuilder::line_to(double x, double y) {
    // A line with nothing before it becomes a move. A cubic with nothing before it first moves to
    // its first control point.
    if (path_.verbs.empty()) return move_to(x, y);
    path_.verbs.push_back(PathVerb::Line);
    add(x, y);
}

void PathBuilder::cubic_to(double x1, double y1, double x2, double y2, double x, double y) {
    if (path_.verbs.empty()) move_to(x1, y1);
    path_.verbs.push_back(PathVerb::Cubic);
    add(x1, y1);
    add(x2, y2);
    add(x, y);
}

// A repeated close collapses into one, and closing an empty builder adds nothing.
void PathBuilder::close() {
    if (!path_.verbs.empty() && path_.verbs.back() != PathVerb::Close) path_.verbs.push_back(PathVerb::Close);
}

std::optional<Path> PathBuilder::finish() && {
    // The count is of verbs, so a lone move_to gives nothing, while a move and a close are two
    // verbs and pass.
    if (!finite_ || path_.verbs.size() < 2) return std::nullopt;
    return std::move(path_);
}

namespace {

template <class P>
std::optional<Path> polyline_path_of(std::span<const P> points, bool closed) {
    PathBuilder b;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            b.move_to(points[i].x, points[i].y);
        else
            b.line_to(points[i].x, points[i].y);
    }
    // An empty point list adds no verbs, so finish gives nothing.
    if (closed && !points.empty()) b.close();
    return std::move(b).finish();
}

}  // namespace

std::optional<Path> polyline_path(std::span<const PointF> points, bool closed) {
    return polyline_path_of(points, closed);
}

std::optional<Path> polyline_path(std::span<const Point> points, bool closed) {
    return polyline_path_of(points, closed);
}

std::optional<Path> rounded_rect_path(double x0, double y0, double x1, double y1, double radius) {
    // fmin ignores a NaN operand, as the radius rule wants.
    double r = std::fmin(std::fmin(radius, (x1 - x0) / 2), (y1 - y0) / 2);
    r = std::fmax(r, 0.0);
    // k places the control points so that each corner's cubic approximates a quarter circle of
    // radius r.
    const double k = 0.5522848 * r;
    PathBuilder b;
    b.move_to(x0 + r, y0);
    b.line_to(x1 - r, y0);
    b.cubic_to(x1 - r + k, y0, x1, y0 + r - k, x1, y0 + r);
    b.line_to(x1, y1 - r);
    b.cubic_to(x1, y1 - r + k, x1 - r + k, y1, x1 - r, y1);
    b.line_to(x0 + r, y1);
    b.cubic_to(x0 + r - k, y1, x0, y1 - r + k, x0, y1 - r);
    b.line_to(x0, y0 + r);
    b.cubic_to(x0, y0 + r - k, x0 + r - k, y0, x0 + r, y0);
    b.close();
    return std::move(b).finish();
}

// The mapping is done in float, and the first mapped point that is not finite makes the result
// nothing.
std::optional<Path> transformed(const Path& path, const Transform& t) {
    Path out{path.verbs, path.points};
    for (PointF& p : out.points) {
        const float x = t.map_x(p.x, p.y), y = t.map_y(p.x, p.y);
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        p = {x, y};
    }
    return out;
}

}  // namespace qv
