/*
 * Places the ends of arrows on the scene objects they attach to, and routes elbow arrows as
 * axis-parallel paths with rounded corners. Straight arrows get their ends from attachment_anchor,
 * which pushes a stored offset out to the target's outline plus a margin. Elbow arrows go through
 * connector_route, which picks a side port on each attached object with side_port and may slide
 * one port with align_port so the two line up. elbow_route_points then turns the two ports into
 * corners, and elbow_polyline rounds each inner corner with nine samples of a quadratic curve;
 * arrow_endpoints prefers the elbow route whenever there is one.
 */
#include "core/document/connectors.h"

#include <algorithm>
#include <cmath>

#include "core/document/object_bounds.h"

namespace qv {

namespace {

// Zero counts as positive, so a zero component still snaps to +1.
double sign_of(double v) { return v < 0 ? -1.0 : 1.0; }

// The axis of a direction's larger component, sign kept; ties go to the x axis.
Point snap_axis(Point d) { return std::fabs(d.y) <= std::fabs(d.x) ? Point{sign_of(d.x), 0} : Point{0, sign_of(d.y)}; }

bool is_horizontal(Point axis) { return axis.y == 0; }

Point quadratic_point(Point p0, Point p1, Point p2, double t) {
    double u = 1 - t;
    return u * u * p0 + 2 * t * u * p1 + t * t * p2;
}

// An arrow attached to itself gets no target, so that end is routed as a free end.
const SceneObject* find_target(SceneObjects objects, std::uint64_t target, std::uint64_t self) {
    return target == self ? nullptr : objects.find(target);
}

// The corners of the free end of a route: from `a` heading along `dir` to the target `t`.
void free_end_corners(Point a, Point dir, Point t, double stub, std::vector<Point>& out) {
    // There are three cases. A target behind or level with `a` takes one corner that turns across
    // at once. A target offset sideways by at least a stub takes one corner at the target's
    // coordinate along. Otherwise a Z step is made at the midpoint: a = (0,0), dir (1,0), t =
    // (100,5), stub 20 gives corners (50,0) and (50,5).
    double along = dot(t - a, dir);
    bool horizontal = is_horizontal(dir);
    double across = horizontal ? t.y - a.y : t.x - a.x;
    if (along <= 0) {
        out.push_back(horizontal ? Point{a.x, t.y} : Point{t.x, a.y});
    } else if (stub <= std::fabs(across)) {
        out.push_back(horizontal ? Point{t.x, a.y} : Point{a.x, t.y});
    } else if (horizontal) {
        double mx = (a.x + t.x) / 2;
        out.push_back({mx, a.y});
        out.push_back({mx, t.y});
    } else {
        double my = (a.y + t.y) / 2;
        out.push_back({a.x, my});
        out.push_back({t.x, my});
    }
}

// Appends a corner, dropping near-duplicates and merging points that continue the last
// segment straight on, so the route has no zero-length or straight-through corners.
void append_corner(std::vector<Point>& out, Point q) {
    // The 0.01 tolerance drops near-duplicates. A point in the same direction (dot ≥ 0) and nearly
    // collinear replaces the last corner, which extends that segment. A reversal (dot < 0) is kept
    // as a corner.
    if (!out.empty() && distance(q, out.back()) < 0.01) return;
    if (out.size() >= 2) {
        Point last = out.back();
        Point prev = out[out.size() - 2];
        Point a = q - last;
        Point b = last - prev;
        if (dot(a, b) >= 0 && std::fabs(cross(a, b)) < 0.01) {
            out.back() = q;
            return;
        }
    }
    out.push_back(q);
}

}  // namespace

const SceneObject* find_object(SceneObjects objects, std::uint64_t id) { return objects.find(id); }

double elbow_corner_radius(double width) { return std::clamp(4 * width, 8.0, 24.0); }
double elbow_stub_length(double width) { return 3.84 * width + elbow_corner_radius(width) + 4; }

std::optional<Point> attachment_anchor(const EndAttachment& attachment, SceneObjects objects, double margin) {
    const SceneObject* target = find_object(objects, attachment.target);
    if (!target) return std::nullopt;
    Box b = object_bounds(*target);
    Point c = box_centre(b);
    Point e = box_half_extents(b);
    // A box with no width or no height anchors at its centre.
    if (e.x < 0.001 || e.y < 0.001) return c;
    // The margin plus half the target's stroke, so the end stops outside the drawn outline.
    double h = margin + target->width / 2;
    Point q{attachment.u, attachment.v};
    Point m;
    if (std::holds_alternative<Ellipse>(target->kind)) {
        // Scales q onto the ellipse, then moves it out along the normal by h. For example, e =
        // (10,5) and q = (20,0) give o = 2, on = (10,0), n = (0.1,0) and m = (10 + h, 0).
        double o = std::hypot(q.x / e.x, q.y / e.y);
        if (o < 0.001) return c;
        Point on = q / o;
        Point n{on.x / (e.x * e.x), on.y / (e.y * e.y)};
        m = on + n * (h / length(n));
    } else {
        // Scales q onto the box grown by h on each side. For example, e = (10,5), h = 2 and q =
        // (6,14) give o = max(0.5, 2) = 2 and m = (3,7), which lies on the grown top edge.
        double o = std::max(std::fabs(q.x / (e.x + h)), std::fabs(q.y / (e.y + h)));
        if (o < 0.001) return c;
        m = q / o;
    }
    // u and v are in the object's unrotated frame, so the target's rotation is applied only at the
    // end.
    return c + (target->rotation == 0.0 ? m : rotate_vector(m, target->rotation));
}

std::optional<ArrowEnds> arrow_endpoints(const SceneObject& object, SceneObjects objects) {
    const Arrow* arrow = std::get_if<Arrow>(&object.kind);
    if (!arrow) return std::nullopt;
    if (auto route = connector_route(object, objects)) return ArrowEnds{route->start.point, route->end.point};
    double half = object.width / 2;
    double start_margin = half;
    // With a head the end margin is 0, so the end sits at the target's outline plus half its
    // stroke.
    double end_margin = arrow->head ? 0.0 : half;
    Point from = arrow->from;
    Point to = arrow->to;
    if (arrow->start) from = attachment_anchor(*arrow->start, objects, start_margin).value_or(arrow->from);
    if (arrow->end) to = attachment_anchor(*arrow->end, objects, end_margin).value_or(arrow->to);
    // Attached ends that would meet leave nothing to draw; the stored points still do.
    if (distance(from, to) < start_margin + end_margin + 0.001 && distance(arrow->from, arrow->to) >= 0.001) {
        return ArrowEnds{arrow->from, arrow->to};
    }
    return ArrowEnds{from, to};
}

EndPort side_port(const SceneObject& object, Point toward, double margin) {
    Box b = object_bounds(object);
    Point c = box_centre(b);
    Point e = box_half_extents(b);
    // `toward` is taken into the object's unrotated frame. The side is the axis with the larger
    // normalized component, and ties go to the vertical sides: e = (20,10) and q = (15,8) give
    // 0.75 against 0.8, so the bottom side (+y) wins.
    Point q = rotate_vector(toward - c, -object.rotation);
    double nx = e.x < 1e-9 ? 0.0 : std::fabs(q.x / e.x);
    double ny = e.y < 1e-9 ? 0.0 : std::fabs(q.y / e.y);
    Point axis = nx > ny ? Point{sign_of(q.x), 0} : Point{0, sign_of(q.y)};
    // The port sits at the middle of the chosen side, pushed out by the margin.
    Point offset{(e.x + margin) * axis.x, (e.y + margin) * axis.y};
    return EndPort{true, rotate_vector(axis, object.rotation), c + rotate_vector(offset, object.rotation)};
}

// Slides the port along its side so it faces p straight across. This happens only when p lies
// ahead of the port, within `reach` sideways, and the moved point stays within the object's bounds
// on that axis. Returns whether the port moved.
bool align_port(EndPort& port, const SceneObject* object, Point p, double reach) {
    if (!object || !port.has_direction) return false;
    Point d = port.direction;
    Point axis = std::fabs(d.x) >= std::fabs(d.y) ? Point{sign_of(d.x), 0} : Point{0, sign_of(d.y)};
    // A rotated object's sides are not axis-parallel: sliding along them is not defined.
    if (!(length(axis - d) <= 1e-9)) return false;
    if (!(dot(p - port.point, axis) > 0)) return false;
    bool horizontal = is_horizontal(axis);
    double side = horizontal ? p.y - port.point.y : p.x - port.point.x;
    if (!(std::fabs(side) <= reach)) return false;
    Point moved = horizontal ? Point{port.point.x, port.point.y + side} : Point{port.point.x + side, port.point.y};
    Box b = object_bounds(*object);
    // The unrotated bounds suffice here because rotated ports were already refused above.
    bool inside = horizontal ? (moved.y >= b.y0 && moved.y <= b.y1) : (moved.x >= b.x0 && moved.x <= b.x1);
    if (!inside) return false;
    port.point = moved;
    return true;
}

std::optional<ConnectorRoute> connector_route(const SceneObject& object, SceneObjects objects) {
    const Arrow* arrow = std::get_if<Arrow>(&object.kind);
    if (!arrow || !arrow->elbow) return std::nullopt;
    double w = object.width;
    double half = w / 2;
    double end_margin = arrow->head ? 0.0 : half;
    const SceneObject* st = arrow->start ? find_target(objects, arrow->start->target, object.id) : nullptr;
    const SceneObject* et = arrow->end ? find_target(objects, arrow->end->target, object.id) : nullptr;
    auto is_text = [](const SceneObject* o) { return std::holds_alternative<Text>(o->kind); };
    // Text pulls the start in by half the stroke. Other targets add half the arrow's stroke and
    // half the target's. The end margin adds up to half the target's stroke less 1.
    double sm = st ? (is_text(st) ? -half : half + st->width / 2) : 0.0;
    double em = et ? (is_text(et) ? end_margin - 1 : end_margin + std::max(et->width / 2 - 1, 0.0)) : 0.0;

    ConnectorRoute route;
    if (st && et) {
        route.start = side_port(*st, box_centre(object_bounds(*et)), sm);
        route.end = side_port(*et, box_centre(object_bounds(*st)), em);
    } else if (st) {
        route.start = side_port(*st, arrow->to, sm);
        route.end = EndPort{false, {}, arrow->to};
    } else if (et) {
        route.start = EndPort{false, {}, arrow->from};
        route.end = side_port(*et, arrow->from, em);
    } else {
        route.start = EndPort{false, {}, arrow->from};
        route.end = EndPort{false, {}, arrow->to};
    }
    // The start port is tried first, and the end port slides only when the start could not.
    double reach = 2 * elbow_corner_radius(w);
    if (!align_port(route.start, st, route.end.point, reach)) align_port(route.end, et, route.start.point, reach);
    return route;
}

std::vector<Point> elbow_route_points(const EndPort& s, const EndPort& e, double stub) {
    std::vector<Point> corners;
    corners.reserve(6);
    if (e.has_direction) {
        Point ed = snap_axis(e.direction);
        Point sd = s.has_direction ? snap_axis(s.direction) : snap_axis(e.point - s.point);
        if (sd == -ed) {
            // Facing ports closer than two stubs meet halfway.
            double gap = dot(e.point - s.point, sd);
            if (gap > 0 && gap < 2 * stub) stub = gap / 2;
        }
        // a and b are the stub tips, one stub length out from each port.
        Point a = s.point + sd * stub;
        Point b = e.point + ed * stub;
        corners.push_back(s.point);
        corners.push_back(a);
        bool sv = !is_horizontal(sd);
        bool ev = !is_horizontal(ed);
        // One vertical and one horizontal stub meet at a single corner. Two parallel stubs are
        // joined by a step at their midpoint.
        if (sv && !ev) {
            corners.push_back({a.x, b.y});
        } else if (sv && ev) {
            double m = (a.y + b.y) / 2;
            corners.push_back({a.x, m});
            corners.push_back({b.x, m});
        } else if (!sv && ev) {
            corners.push_back({b.x, a.y});
        } else {
            double m = (a.x + b.x) / 2;
            corners.push_back({m, a.y});
            corners.push_back({m, b.y});
        }
        corners.push_back(b);
        corners.push_back(e.point);
    } else if (s.has_direction) {
        Point sd = snap_axis(s.direction);
        Point a = s.point + sd * stub;
        corners.push_back(s.point);
        corners.push_back(a);
        free_end_corners(a, sd, e.point, stub, corners);
        corners.push_back(e.point);
    } else {
        Point d = e.point - s.point;
        // Coincident points default to +x so snap_axis has a direction.
        if (length(d) < 1e-9) d = {1, 0};
        corners.push_back(s.point);
        free_end_corners(s.point, snap_axis(d), e.point, stub, corners);
        corners.push_back(e.point);
    }
    std::vector<Point> out;
    out.reserve(corners.size());
    // The cleanup can fold stub tips into straight runs, so the result may have fewer corners than
    // were built.
    for (Point q : corners) append_corner(out, q);
    return out;
}

std::optional<std::vector<Point>> elbow_polyline(const SceneObject& object, SceneObjects objects) {
    auto route = connector_route(object, objects);
    if (!route) return std::nullopt;
    double r = elbow_corner_radius(object.width);
    std::vector<Point> k = elbow_route_points(route->start, route->end, elbow_stub_length(object.width));
    std::vector<Point> out;
    // Each inner corner adds up to nine points.
    out.reserve(k.size() * 9);
    out.push_back(k[0]);
    for (std::size_t i = 1; i + 1 < k.size(); ++i) {
        Point a = k[i - 1], p = k[i], b = k[i + 1];
        double la = distance(p, a);
        double lb = distance(b, p);
        // The radius is capped at half of each neighbouring segment so adjacent roundings never
        // overlap. Below 0.5, or NaN, the corner stays sharp.
        double radius = std::min({r, la / 2, lb / 2});
        if (!(radius >= 0.5)) {
            out.push_back(p);
            continue;
        }
        // in and outp lie on the two segments at `radius` from the corner, and the arc is sampled
        // from in, through control p, to outp.
        Point in = p + (a - p) * (radius / la);
        Point outp = p + (b - p) * (radius / lb);
        for (int step = 0; step <= 8; ++step) out.push_back(quadratic_point(in, p, outp, step / 8.0));
    }
    // A route of one point yields just that point, without duplicating it.
    if (k.size() > 1) out.push_back(k.back());
    return out;
}

}  // namespace qv
