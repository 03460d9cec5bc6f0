/*
 * Computes axis-aligned boxes of scene objects at three levels. `object_bounds` uses the stored
 * geometry, `rotated_object_bounds` adds the object's rotation, and `object_visual_bounds` uses a
 * connector's resolved ends or elbow path. A bent line is a quadratic curve whose control point is
 * derived from the bend handle, so the curve passes through the handle at its middle. Its box is
 * the box of its ends, grown by any interior extreme on each axis.
 */
#include "core/document/object_bounds.h"

#include <cmath>

#include "core/document/connectors.h"

namespace qv {

namespace {

Box stroke_bounds(const Stroke& stroke) {
    BoxAccumulator acc;
    for (Point p : stroke.points) acc.add(p);
    Box b = acc.box;
    // An axis without a single real coordinate (no points, or only NaN) collapses to 0.
    if (std::isnan(b.x0)) b.x0 = b.x1 = 0.0;
    if (std::isnan(b.y0)) b.y0 = b.y1 = 0.0;
    return b;
}

Box text_bounds(const Text& text) {
    // A wrapped text box is as wide as its wrap width, and every other text as wide as its
    // laid-out extent. A label adds 0.4 × size on the left and right and 0.25 × size on the top
    // and bottom, so size 20 adds 8 and 5.
    double w = text.label && text.label->kind == LabelKind::Wrap ? text.label->wrap_width : text.extent.width;
    Box content{text.at.x, text.at.y, text.at.x + w, text.at.y + text.extent.height};
    if (!text.label) return content;
    double gx = 0.4 * text.size;
    double gy = 0.25 * text.size;
    return {content.x0 - gx, content.y0 - gy, content.x1 + gx, content.y1 + gy};
}

Box box_of_points(std::span<const Point> points) {
    // `points` must not be empty: its first element is read unchecked.
    Box b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (Point p : points.subspan(1)) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

}  // namespace

Point bend_handle_point(Point from, Point to, Bend bend) {
    Point d = to - from;
    Point mid = (from + to) / 2;
    // `{-d.y, d.x}` is `d` turned a quarter, so both offsets scale with the segment. From (0,0) to
    // (10,0) with across 0.2, the handle is at (5,2).
    return mid + bend.along * d + bend.across * Point{-d.y, d.x};
}

Point bend_control_point(Point from, Point to, Bend bend) {
    // A quadratic curve at t = 0.5 is (p0 + 2·p1 + p2)/4, the mean of the chord's midpoint and p1,
    // so p1 = 2·handle − midpoint. With the handle at (5,2), the control point is (5,4).
    return 2.0 * bend_handle_point(from, to, bend) - (from + to) / 2;
}

std::optional<Box> bent_curve_bounds(Point p0, Point p2, Bend bend) {
    if (!is_finite(p0) || !is_finite(p2)) return std::nullopt;
    Point p1 = bend_control_point(p0, p2, bend);
    Box box = box_spanning(p0, p2);
    auto extremum = [&](double a0, double a1, double a2) -> std::optional<double> {
        // On one axis, the derivative is zero at t = (a0 − a1)/(a0 − 2a1 + a2). A near-zero
        // denominator means that axis is monotonic and its ends bound it. `!(… > …)` also rejects
        // NaN. Example: y values 0, 4, 0 give t = 0.5 and an extreme at y = 2.
        double den = a0 - 2 * a1 + a2;
        if (!(std::fabs(den) > 1e-12)) return std::nullopt;
        double t = (a0 - a1) / den;
        if (!(t > 0 && t < 1)) return std::nullopt;
        return t;
    };
    for (auto t : {extremum(p0.x, p1.x, p2.x), extremum(p0.y, p1.y, p2.y)}) {
        if (!t) continue;
        double u = 1 - *t;
        Point b = u * u * p0 + 2 * *t * u * p1 + *t * *t * p2;
        // A non-finite interior point, as from a huge bend, makes the whole box absent.
        if (!is_finite(b)) return std::nullopt;
        box.x0 = std::min(box.x0, b.x);
        box.y0 = std::min(box.y0, b.y);
        box.x1 = std::max(box.x1, b.x);
        box.y1 = std::max(box.y1, b.y);
    }
    return box;
}

Box object_bounds(const SceneObject& object) {
    return std::visit(
        [](const auto& k) -> Box {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Rectangle> || std::is_same_v<K, Ellipse> || std::is_same_v<K, Blur>) {
                return {k.x0, k.y0, k.x1, k.y1};
            } else if constexpr (std::is_same_v<K, Arrow>) {
                // Elbow connectors are measured as the straight segment between their stored ends.
                Bend bend = k.elbow ? Bend{} : k.bend;
                // An arrow with a non-finite end gets a default box.
                return bent_curve_bounds(k.from, k.to, bend).value_or(Box{});
            } else if constexpr (std::is_same_v<K, Stroke>) {
                return stroke_bounds(k);
            } else {
                return text_bounds(k);
            }
        },
        object.kind);
}

Box rotated_object_bounds(const SceneObject& object) {
    Box b = object_bounds(object);
    double r = object.rotation;
    if (r == 0.0) return b;
    // An ellipse gets the exact box of its rotated outline, tighter than the box of its turned
    // corners. With half-axes 2 and 1 turned by π/2, it is 1 wide and 2 high on each side of the
    // centre.
    if (std::holds_alternative<Ellipse>(object.kind)) {
        double a = (b.x1 - b.x0) / 2;
        double e = (b.y1 - b.y0) / 2;
        double hw = std::hypot(a * std::cos(r), e * std::sin(r));
        double hh = std::hypot(a * std::sin(r), e * std::cos(r));
        Point c = box_centre(b);
        return {c.x - hw, c.y - hh, c.x + hw, c.y + hh};
    }
    auto corners = rotated_rect_corners(b, r);
    return box_of_points(corners);
}

Box object_visual_bounds(const SceneObject& object, SceneObjects objects) {
    // The elbow path is used only when every point is finite. Otherwise the resolved ends are
    // tried, then the rotated stored box.
    if (auto path = elbow_polyline(object, objects); path && !path->empty()) {
        bool finite = std::all_of(path->begin(), path->end(), [](Point p) { return is_finite(p); });
        if (finite) return box_of_points(*path);
    }
    if (auto ends = arrow_endpoints(object, objects)) {
        const Arrow& arrow = std::get<Arrow>(object.kind);
        Bend bend = arrow.elbow ? Bend{} : arrow.bend;
        if (auto b = bent_curve_bounds(ends->from, ends->to, bend)) return *b;
    }
    return rotated_object_bounds(object);
}

std::array<Point, 4> rotated_rect_corners(const Box& b, double angle) {
    std::array<Point, 4> corners{Point{b.x0, b.y0}, Point{b.x1, b.y0}, Point{b.x1, b.y1}, Point{b.x0, b.y1}};
    if (angle == 0.0) return corners;
    Point c = box_centre(b);
    for (Point& p : corners) p = rotate_about(p, c, angle);
    return corners;
}

std::array<Point, 4> rotated_rect_corners_at(const Box& box, double angle, double margin) {
    return rotated_rect_corners(grow_box(box, margin), angle);
}

}  // namespace qv
