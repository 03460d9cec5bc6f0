/*
 * Turns a scene object into the polylines that draw its outline. By kind, it gives a closed
 * rectangle or ellipse, an arrow's shaft and optional head, or a pen stroke cut into runs of one
 * width; any other kind gets none. Curves are flattened finely enough to stay within about 0.2 px.
 * A shaft with a head is shortened to stop just inside the head.
 */
#include "core/paths/object_outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"

namespace qv {

namespace {

constexpr double pi = std::numbers::pi;

// Converts a count computed in floating point to a whole number within [lo, hi]; NaN and
// negative values saturate at the bottom, huge ones at the top.
std::size_t clamp_count(double v, std::size_t lo, std::size_t hi) {
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::size_t>(v);
}

Point quadratic_point(Point p0, Point p1, Point p2, double t) {
    double u = 1 - t;
    return u * u * p0 + 2 * t * u * p1 + t * t * p2;
}

Polyline rectangle_path(const SceneObject& o, const Box& b) {
    auto c = rotated_rect_corners(b, o.rotation);
    return {c[0], c[1], c[2], c[3], c[0]};
}

Polyline ellipse_path(const SceneObject& o, const Box& box) {
    double a = (box.x1 - box.x0) / 2;
    double b = (box.y1 - box.y0) / 2;
    Point c = box_centre(box);
    std::size_t n = ellipse_segment_count(std::max(a, b));
    Polyline path;
    path.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        double t = 2 * pi * static_cast<double>(i) / static_cast<double>(n);
        Point p{c.x + a * std::cos(t), c.y + b * std::sin(t)};
        // Points are spaced evenly in angle, not in arc length, and are turned about the centre
        // only when the object is rotated.
        path.push_back(o.rotation == 0.0 ? p : rotate_about(p, c, o.rotation));
    }
    path.push_back(path.front());
    return path;
}

// The shaft of a curved or elbow arrow shortened so that it ends `cut` before the tip.
Polyline cut_path_back(Polyline path, Point tip, double cut, double keep_clear) {
    // A start within keep_clear of the tip would leave the whole shaft under the head, so nothing
    // is drawn.
    if (path.empty() || distance(path.front(), tip) <= keep_clear) return {};
    std::size_t last = path.size() - 1;
    std::size_t i = last + 1;
    // Walks back from the end to the last point still at least cut from the tip; the segment after
    // that point crosses the cut distance.
    for (std::size_t j = path.size(); j-- > 0;) {
        if (distance(path[j], tip) >= cut) {
            i = j;
            break;
        }
    }
    if (i > last) return {};
    if (i == last) return path;
    Point a = path[i], b = path[i + 1];
    double lo = 0.0, hi = 1.0;
    // Bisection keeps lo on the far side of the cut. After 40 halvings the new end lies within
    // 2^-40 of the segment's length of the crossing.
    for (int step = 0; step < 40; ++step) {
        double mid = (lo + hi) / 2;
        if (distance(a + mid * (b - a), tip) >= cut) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    path.resize(i + 1);
    path.push_back(a + lo * (b - a));
    return path;
}

std::vector<Polyline> arrow_path(const SceneObject& o, const Arrow& arrow, SceneObjects objects) {
    auto ends = arrow_endpoints(o, objects);
    // Missing ends, ends under 0.001 px apart, or a NaN distance give no path.
    if (!ends || !(distance(ends->from, ends->to) >= 0.001)) return {};
    Point p0 = ends->from, p2 = ends->to;
    double w = o.width;

    enum class Shape { Straight, Curve, Elbow } shape = Shape::Straight;
    Polyline shaft;
    Point direction = p2 - p0;
    if (auto route = connector_route(o, objects)) {
        shape = Shape::Elbow;
        std::vector<Point> corners = elbow_route_points(route->start, route->end, elbow_stub_length(w));
        shaft = elbow_polyline(o, objects).value_or(Polyline{});
        if (corners.size() >= 2) direction = corners.back() - corners[corners.size() - 2];
    } else if (arrow.bend.along != 0.0 || arrow.bend.across != 0.0) {
        shape = Shape::Curve;
        Point p1 = bend_control_point(p0, p2, arrow.bend);
        std::size_t n = curve_segment_count(p0, p1, p2);
        shaft.reserve(n + 1);
        for (std::size_t i = 0; i < n; ++i) {
            shaft.push_back(quadratic_point(p0, p1, p2, static_cast<double>(i) / static_cast<double>(n)));
        }
        shaft.push_back(p2);
        // A quadratic's end tangent runs from p1 to p2; when the two coincide, the chord stays the
        // direction.
        if (distance(p2, p1) >= 1e-9) direction = p2 - p1;
    } else {
        shaft = {p0, p2};
    }
    if (!arrow.head) return {std::move(shaft)};

    double hl = arrow_head_length(w);
    // k is how far the shaft runs into the head: at most 2 px, and none once w/0.9 reaches hl. For
    // example, hl = 20 and w = 9 give k = 2, cut = 18 and keep_clear = 24.5.
    double k = std::min(hl - w / 0.9, 2.0);
    double cut = hl - std::max(k, 0.0);
    double keep_clear = w / 2 + hl;
    if (shape == Shape::Straight) {
        double len = distance(p0, p2);
        if (len <= keep_clear) {
            shaft.clear();
        } else {
            shaft = {p0, p2 - (p2 - p0) * (cut / len)};
        }
    } else {
        shaft = cut_path_back(std::move(shaft), p2, cut, keep_clear);
    }
    Point u = direction / std::max(length(direction), 1e-9);
    Point base = p2 - u * hl;
    Point n{-u.y, u.x};
    double half = 0.45 * hl;
    // The head repeats its first corner so that it closes; its half-width at the base is 0.45·hl.
    Polyline head{base + n * half, p2, base - n * half, base + n * half};
    return {std::move(shaft), std::move(head)};
}

// Replaces each interior corner of a pen run by a short curve that leaves the polyline at
// most 2 px before and after it.
std::vector<Point> smooth_run(const std::vector<Point>& pts) {
    if (pts.size() <= 2) return pts;
    std::vector<Point> out;
    out.reserve(2 + (pts.size() - 2) * 5);
    out.push_back(pts.front());
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        Point a = pts[i - 1], p = pts[i], b = pts[i + 1];
        // Each curve starts 2 px back along the incoming leg, or halfway along a shorter leg, so
        // neighbouring corners never share a stretch.
        Point in = p + (a - p) * std::min(2 / std::max(distance(a, p), 1e-9), 0.5);
        Point outp = p + (b - p) * std::min(2 / std::max(distance(b, p), 1e-9), 0.5);
        // Each corner becomes five samples of a quadratic with the corner itself as control point,
        // which matches the reserve of five per interior point.
        for (int step = 0; step <= 4; ++step) out.push_back(quadratic_point(in, p, outp, step / 4.0));
    }
    out.push_back(pts.back());
    return out;
}

}  // namespace

std::size_t ellipse_segment_count(double radius) {
    // step is half the angle of a chord whose midpoint lies 0.2 px inside the circle. Radius 100
    // gives step ≈ 0.0632 and ceil(π/step) = 50, rounded up to a multiple of four: 52.
    double step = std::acos(1 - 0.2 / std::max(radius, 0.2));
    std::size_t n = clamp_count(std::ceil(pi / step), 16, 4096);
    return (n + 3) / 4 * 4;
}

std::size_t curve_segment_count(Point p0, Point p1, Point p2) {
    // |p0 − 2p1 + p2| / (4n²) bounds a flattened quadratic's error, so this n keeps it within 0.2
    // px; a value of 80 gives 10 segments.
    return clamp_count(std::ceil(std::sqrt(length(p0 - 2.0 * p1 + p2) / 0.8)), 1, 512);
}

std::vector<WidthRun> stroke_width_runs(const SceneObject& object) {
    const Stroke* stroke = std::get_if<Stroke>(&object.kind);
    if (!stroke || stroke->points.size() < 2) return {};
    const auto& pts = stroke->points;
    double factor = stroke->highlight ? 5.0 : 1.0;
    // A point with no width of its own takes the object's width, and highlights are drawn five
    // times as wide.
    auto width_at = [&](std::size_t i) {
        return (i < stroke->widths.size() ? stroke->widths[i] : object.width) * factor;
    };
    std::vector<WidthRun> runs;
    WidthRun run{{pts[0]}, width_at(0)};
    for (std::size_t i = 1; i < pts.size(); ++i) {
        run.points.push_back(pts[i]);
        double w = width_at(i);
        bool last = i + 1 == pts.size();
        // A run closes at the point where the width changes, and the next run starts there, so
        // runs join. Widths 2, 2, 3, 3 give {p0, p1, p2} at width 2 and {p2, p3} at width 3.
        if (!(w == run.width) || last) {
            runs.push_back(std::move(run));
            run = WidthRun{{pts[i]}, w};
        }
    }
    if (!stroke->highlight) {
        for (WidthRun& r : runs) r.points = smooth_run(r.points);
    }
    return runs;
}

std::vector<Polyline> build_object_path(const SceneObject& object, SceneObjects objects) {
    return std::visit(
        [&](const auto& k) -> std::vector<Polyline> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Rectangle>) {
                return {rectangle_path(object, Box{k.x0, k.y0, k.x1, k.y1})};
            } else if constexpr (std::is_same_v<K, Ellipse>) {
                return {ellipse_path(object, Box{k.x0, k.y0, k.x1, k.y1})};
            } else if constexpr (std::is_same_v<K, Arrow>) {
                return arrow_path(object, k, objects);
            } else if constexpr (std::is_same_v<K, Stroke>) {
                std::vector<Polyline> lines;
                for (WidthRun& r : stroke_width_runs(object)) lines.push_back(std::move(r.points));
                return lines;
            } else {
                return {};
            }
        },
        object.kind);
}

}  // namespace qv
