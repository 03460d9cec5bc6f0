#include "core/editor/erase.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/hit_test.h"
#include "core/paths/object_outline.h"

namespace qv {

namespace {

// More samples than this would only come from absurd pointer coordinates; the cap keeps a
// single call bounded.
constexpr double max_samples = 65536.0;

struct Piece {
    std::vector<Point> points;
    std::vector<double> widths;
};

bool touches_whole_object(SceneObjects objects, std::size_t i, Point s, double radius) {
    const SceneObject& o = objects[i];
    if (const Blur* b = std::get_if<Blur>(&o.kind)) {
        Point c[4]{{b->x0, b->y0}, {b->x1, b->y0}, {b->x1, b->y1}, {b->x0, b->y1}};
        for (int e = 0; e < 4; ++e) {
            if (distance_to_segment(s, c[e], c[(e + 1) % 4]) <= radius) return true;
        }
        return false;
    }
    bool shape = std::holds_alternative<Rectangle>(o.kind) || std::holds_alternative<Ellipse>(o.kind);
    if (shape && !o.fill.empty() && point_in_object_area(o, s) && find_fill_region_at(o.fill, objects, i + 1, s)) {
        return true;
    }
    return hits_object_outline(o, objects, s, radius);
}

// A box outside of which the eraser's disc, about any point, touches nothing of the object
// as touches_whole_object decides; nothing where that cannot be told (a point not finite).
// Beyond what the geometry needs it is grown by a pixel and a millionth of its coordinates,
// so that rounding never leaves out a point the plain test takes.
std::optional<Box> eraser_reach(const SceneObject& o, SceneObjects objects, double radius) {
    const double width = std::fabs(o.width);
    BoxAccumulator points;
    bool finite = true;
    auto add = [&](Point p) {
        finite = finite && is_finite(p);
        points.add(p);
    };
    double margin = radius;
    if (const Blur* b = std::get_if<Blur>(&o.kind)) {
        add({b->x0, b->y0});
        add({b->x1, b->y1});
    } else if (const Arrow* a = std::get_if<Arrow>(&o.kind)) {
        // The shaft runs within the hull of the drawn ends and the bend's control point, or
        // along the elbow's path; the head lies within 1.1 head lengths of the tip.
        const std::optional<ArrowEnds> ends = arrow_endpoints(o, objects);
        if (!ends) return std::nullopt;
        add(ends->from);
        add(ends->to);
        add(bend_control_point(ends->from, ends->to, a->bend));
        if (a->elbow)
            if (const std::optional<std::vector<Point>> path = elbow_polyline(o, objects))
                for (Point p : *path) add(p);
        margin += width / 2 + 1.1 * std::fabs(arrow_head_length(o.width));
    } else {
        // Rectangles and ellipses: the outline, half the width either side, and the filled
        // area, which reaches as far turned; texts: their turned box.
        const Box b = rotated_object_bounds(o);
        add({b.x0, b.y0});
        add({b.x1, b.y1});
        margin += width;
    }
    const Box& box = points.box;
    if (!finite || !std::isfinite(margin)) return std::nullopt;
    const double slack =
        1 + 1e-6 * (std::fabs(box.x0) + std::fabs(box.y0) + std::fabs(box.x1) + std::fabs(box.y1) + margin);
    const Box reach = grow_box(box, margin + slack);
    if (!box_is_finite(reach)) return std::nullopt;
    return reach;
}

// The samples of the eraser's path from `e0` to `e1`, one a radius apart.
std::vector<Point> eraser_samples(Point e0, Point e1, double radius) {
    double steps = std::clamp(std::ceil(distance(e0, e1) / radius), 1.0, max_samples);
    auto n = static_cast<std::size_t>(steps);
    std::vector<Point> samples;
    samples.reserve(n + 1);
    for (std::size_t k = 0; k <= n; ++k)
        samples.push_back(e0 + (e1 - e0) * (static_cast<double>(k) / static_cast<double>(n)));
    return samples;
}

void mark_erased(EditorState& state, const std::vector<std::uint64_t>& found) {
    if (!state.gesture) return;
    auto* erase = std::get_if<gesture::Erase>(&state.gesture->kind);
    if (!erase) return;
    const IdSet already(erase->erased);
    for (std::uint64_t id : found) {
        if (!already.contains(id)) erase->erased.push_back(id);
    }
}

// Every object but strokes tested at every sample, in the order the samples and the
// objects come: the plain form of collect_whole_objects.
void collect_whole_objects_plainly(EditorState& state, Point e0, Point e1, double radius) {
    std::vector<std::uint64_t> found;
    std::vector<bool> done(state.objects.size(), false);
    const ObjectIndex index(state.objects);
    for (Point s : eraser_samples(e0, e1, radius)) {
        for (std::size_t i = 0; i < state.objects.size(); ++i) {
            if (done[i] || std::holds_alternative<Stroke>(state.objects[i].kind)) continue;
            if (touches_whole_object(SceneObjects(state.objects, index), i, s, radius)) {
                done[i] = true;
                found.push_back(state.objects[i].id);
            }
        }
    }
    mark_erased(state, found);
}

// The same, each object tested only at the samples inside its reach: a crowded scene has
// few objects near the path.
void collect_whole_objects(EditorState& state, Point e0, Point e1, double radius) {
    const std::vector<Point> samples = eraser_samples(e0, e1, radius);
    BoxAccumulator path;
    for (Point s : samples) path.add(s);
    // Only attached line ends and fill holes look objects up by id; a scene without them
    // is spared sorting an index of its ids on every move.
    const bool looks_up = std::any_of(state.objects.begin(), state.objects.end(), [](const SceneObject& o) {
        const Arrow* arrow = std::get_if<Arrow>(&o.kind);
        return !o.fill.empty() || (arrow && (arrow->start || arrow->end));
    });
    std::optional<ObjectIndex> index;
    if (looks_up) index.emplace(state.objects);
    const SceneObjects objects = index ? SceneObjects(state.objects, *index) : SceneObjects(state.objects);
    struct Near {
        std::size_t index;
        std::optional<Box> reach;
    };
    std::vector<Near> near;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        if (std::holds_alternative<Stroke>(state.objects[i].kind)) continue;
        std::optional<Box> reach = eraser_reach(state.objects[i], objects, radius);
        if (reach && !boxes_overlap(*reach, path.box)) continue;
        near.push_back({i, reach});
    }
    std::vector<std::uint64_t> found;
    std::vector<bool> done(near.size(), false);
    for (Point s : samples) {
        for (std::size_t k = 0; k < near.size(); ++k) {
            if (done[k] || (near[k].reach && !box_contains(*near[k].reach, s))) continue;
            if (touches_whole_object(objects, near[k].index, s, radius)) {
                done[k] = true;
                found.push_back(state.objects[near[k].index].id);
            }
        }
    }
    mark_erased(state, found);
}

bool proper_crossing(Point a, Point b, Point c, Point d) {
    auto opposite = [](double u, double v) { return (u > 0 && v < 0) || (u < 0 && v > 0); };
    return opposite(cross(b - a, c - a), cross(b - a, d - a)) && opposite(cross(d - c, a - c), cross(d - c, b - c));
}

double segments_distance(Point a, Point b, Point c, Point d) {
    if (proper_crossing(a, b, c, d)) return 0.0;
    return std::min({distance_to_segment(a, c, d), distance_to_segment(b, c, d), distance_to_segment(c, a, b),
                     distance_to_segment(d, a, b)});
}

double piece_length(const Piece& p) {
    double len = 0;
    for (std::size_t i = 1; i < p.points.size(); ++i) len += distance(p.points[i - 1], p.points[i]);
    return len;
}

// The pieces of a stroke left outside the eraser's path; nothing when the path misses it.
std::optional<std::vector<Piece>> cut_stroke(const SceneObject& object, const Stroke& stroke, Point e0, Point e1,
                                             double radius) {
    double k = stroke.highlight ? 5.0 : 1.0;
    double widest = object.width;
    for (double w : stroke.widths) widest = std::max(widest, w);
    double reach = widest * k + radius;
    if (!boxes_overlap(grow_box(rotated_object_bounds(object), reach), box_spanning(e0, e1))) return std::nullopt;

    std::vector<Piece> pieces;
    std::optional<Piece> current;
    bool cut = false;
    const auto& pts = stroke.points;
    for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
        Point a = pts[j], b = pts[j + 1];
        double w = j < stroke.widths.size() ? stroke.widths[j] : object.width;
        double tau = k * w * 0.5 + radius;
        auto at = [&](double t) { return a + t * (b - a); };
        auto gap = [&](double t) { return distance_to_segment(at(t), e0, e1); };
        auto keep_whole = [&] {
            if (!current) current = Piece{{a}, {}};
            current->points.push_back(b);
            current->widths.push_back(w);
        };
        if (segments_distance(a, b, e0, e1) > tau) {
            keep_whole();
            continue;
        }
        double lo = 0, hi = 1;
        for (int step = 0; step < 60; ++step) {
            double third = (hi - lo) / 3;
            double m1 = lo + third, m2 = hi - third;
            if (gap(m1) > gap(m2)) {
                lo = m1;
            } else {
                hi = m2;
            }
        }
        double nearest = (lo + hi) / 2;
        if (gap(nearest) > tau) {
            keep_whole();
            continue;
        }
        cut = true;
        // The inside end of the boundary between an outside and an inside parameter.
        auto boundary = [&](double outside, double inside) {
            for (int step = 0; step < 50; ++step) {
                double mid = (outside + inside) / 2;
                if (gap(mid) > tau) {
                    outside = mid;
                } else {
                    inside = mid;
                }
            }
            return inside;
        };
        double s0 = gap(0) <= tau ? 0.0 : boundary(0, nearest);
        double s1 = gap(1) <= tau ? 1.0 : boundary(1, nearest);
        if (s0 > 0) {
            if (!current) current = Piece{{a}, {}};
            current->points.push_back(at(s0));
            current->widths.push_back(w);
        }
        if (current) pieces.push_back(std::move(*current));
        current.reset();
        if (s1 < 1) current = Piece{{at(s1), b}, {w}};
    }
    if (!cut) return std::nullopt;
    if (current) pieces.push_back(std::move(*current));
    std::erase_if(pieces, [](const Piece& p) { return p.points.size() < 2 || !(piece_length(p) >= 1.0); });
    if (stroke.widths.empty()) {
        for (Piece& p : pieces) p.widths.clear();
    }
    return pieces;
}

void cut_strokes(EditorState& state, Point e0, Point e1, double radius) {
    // The list is rebuilt in one pass: erasing and inserting in place would move every later
    // object once per stroke cut.
    std::vector<SceneObject> kept;
    std::vector<std::uint64_t> rubbed_out;
    bool changed = false;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        SceneObject& object = state.objects[i];
        const Stroke* stroke = std::get_if<Stroke>(&object.kind);
        std::optional<std::vector<Piece>> pieces;
        if (stroke && stroke->points.size() >= 2) pieces = cut_stroke(object, *stroke, e0, e1, radius);
        // Ids never wrap around: a cut that needs more ids than are left is not made.
        if (pieces && !pieces->empty() &&
            std::numeric_limits<std::uint64_t>::max() - state.last_id < pieces->size() - 1)
            pieces.reset();
        if (!pieces) {
            if (changed) kept.push_back(std::move(object));
            continue;
        }
        if (!changed) {
            changed = true;
            kept.reserve(state.objects.size());
            std::move(state.objects.begin(), state.objects.begin() + static_cast<std::ptrdiff_t>(i),
                      std::back_inserter(kept));
        }
        // A stroke rubbed out whole must not stay selected (the first piece keeps the id).
        if (pieces->empty()) rubbed_out.push_back(object.id);
        for (std::size_t n = 0; n < pieces->size(); ++n) {
            SceneObject piece = duplicate_object(object);
            Stroke& s = std::get<Stroke>(piece.kind);
            s.points = std::move((*pieces)[n].points);
            s.widths = std::move((*pieces)[n].widths);
            if (n > 0) piece.id = *issue_object_id(state);
            kept.push_back(std::move(piece));
        }
    }
    if (!changed) return;
    state.objects = std::move(kept);
    if (!rubbed_out.empty()) {
        const IdSet gone(rubbed_out);
        std::erase_if(state.selected_ids, [&](std::uint64_t id) { return gone.contains(id); });
    }
}

}  // namespace

void erase_along(EditorState& state, Point e0, Point e1, bool plainly) {
    // Non-finite ends would make every distance NaN; such a call erases nothing.
    if (!is_finite(e0) || !is_finite(e1)) return;
    // The editor keeps the size within 4 to 128; any other value, an infinite one included,
    // would make every distance count as touching, so such a call erases nothing.
    double radius = state.eraser_size * 0.5;
    if (!(radius > 0) || !std::isfinite(radius)) return;
    if (plainly) {
        collect_whole_objects_plainly(state, e0, e1, radius);
    } else {
        collect_whole_objects(state, e0, e1, radius);
    }
    cut_strokes(state, e0, e1, radius);
}

}  // namespace qv
