/*
 * Finds which object, handle or fill region lies under a point. Outline tests measure distance to
 * each kind's geometry within a tolerance, rejecting by bounding box before building paths; area
 * tests cover rectangles and ellipses, and fill lookups skip fill entries whose holes, made by
 * objects above, hold the point. object_at walks from the top down combining fills and outlines,
 * while handle_at tries the selection's rotation, line end, bend and corner handles in that order
 * and returns the gesture each one starts. Pick distances are multiplied by `state.ui_scale`.
 */
#include "core/editor/hit_test.h"

#include <algorithm>
#include <cmath>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/paths/object_outline.h"

namespace qv {

namespace {

// A polyline of fewer than two points is never hit.
bool near_polyline(const Polyline& line, Point p, double tolerance) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (distance_to_segment(p, line[i], line[i + 1]) <= tolerance) return true;
    }
    return false;
}

bool in_triangle(Point p, Point a, Point b, Point c) {
    // A triangle without area (the head of a line of no width) holds no point; the signs
    // below would all be 0 and take in the whole plane.
    if (!(std::fabs(cross(b - a, c - a)) > 0)) return false;
    // The point is inside when all three edge tests share a sign, whichever way round the corners
    // run; the test before also turns away NaN.
    double d1 = cross(b - a, p - a);
    double d2 = cross(c - b, p - b);
    double d3 = cross(a - c, p - c);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// `p` in the object's own unrotated frame, about the centre of its box.
Point turned_back(const SceneObject& object, const Box& box, Point p) {
    if (object.rotation == 0.0) return p;
    return rotate_about(p, box_centre(box), -object.rotation);
}

bool is_labelled_text(const SceneObject& o) {
    const Text* t = std::get_if<Text>(&o.kind);
    return t && t->label;
}

bool is_line(const SceneObject& o) { return std::holds_alternative<Arrow>(o.kind); }

// Only for exactly one selected id; null when that id is not in `objects`.
const SceneObject* single_selected(const EditorState& state, std::size_t* index = nullptr) {
    if (state.selected_ids.size() != 1) return nullptr;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        if (state.objects[i].id == state.selected_ids[0]) {
            if (index) *index = i;
            return &state.objects[i];
        }
    }
    return nullptr;
}

}  // namespace

// A segment shorter than 2^-26 is treated as its start point. Otherwise the projection is clamped
// to the segment: a = (0,0), b = (10,0), p = (5,5) gives t = 0.5 and 5; p = (15,3) gives t = 1 and
// √34.
double distance_to_segment(Point p, Point a, Point b) {
    Point d = b - a;
    double l = dot(d, d);
    if (l < 0x1p-52) return distance(p, a);
    double t = std::clamp(dot(p - a, d) / l, 0.0, 1.0);
    return distance(p, a + t * d);
}

bool hits_object_outline(const SceneObject& object, SceneObjects objects, Point p, double t) {
    return std::visit(
        [&](const auto& k) -> bool {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Rectangle>) {
                // Rectangles test the four turned edges with `t` alone, not the outline width.
                auto c = rotated_rect_corners(Box{k.x0, k.y0, k.x1, k.y1}, object.rotation);
                for (int i = 0; i < 4; ++i) {
                    if (distance_to_segment(p, c[i], c[(i + 1) % 4]) <= t) return true;
                }
                return false;
            } else if constexpr (std::is_same_v<K, Ellipse>) {
                // The grown box rejects far points before the ellipse's path is built.
                if (!box_contains(grow_box(rotated_object_bounds(object), object.width / 2 + t + 0.5), p)) return false;
                for (const Polyline& line : build_object_path(object, objects)) {
                    if (near_polyline(line, p, t + object.width / 2)) return true;
                }
                return false;
            } else if constexpr (std::is_same_v<K, Arrow>) {
                // Its shaft runs within the hull of its ends and its bend's control point, its
                // head within 1.1 head lengths of the tip: a point beyond those, grown by the
                // tolerance, cannot hit it, and a crowded scene passes most arrows over
                // without building their paths.
                if (!k.elbow)
                    if (const std::optional<ArrowEnds> ends = arrow_endpoints(object, objects)) {
                        const Point control = bend_control_point(ends->from, ends->to, k.bend);
                        const double margin =
                            t + std::fabs(object.width) / 2 + 1.1 * std::fabs(arrow_head_length(object.width)) + 1;
                        Box reach = box_spanning(ends->from, ends->to);
                        reach = {std::min({reach.x0, control.x}), std::min({reach.y0, control.y}),
                                 std::max({reach.x1, control.x}), std::max({reach.y1, control.y})};
                        reach = grow_box(reach, margin);
                        if (box_is_finite(reach) && !box_contains(reach, p)) return false;
                    }
                auto path = build_object_path(object, objects);
                for (const Polyline& line : path) {
                    if (near_polyline(line, p, t + object.width / 2)) return true;
                }
                // The head is the second polyline of the path; its first three points make the
                // filled triangle.
                if (k.head && path.size() >= 2 && path[1].size() >= 3) {
                    if (in_triangle(p, path[1][0], path[1][1], path[1][2])) return true;
                }
                return false;
            } else if constexpr (std::is_same_v<K, Stroke>) {
                // The reject box grows by the widest point width, five times that for a
                // highlighter, before each width run is tested at its own width.
                double widest = object.width;
                for (double w : k.widths) widest = std::max(widest, w);
                if (k.highlight) widest *= 5;
                if (!box_contains(grow_box(object_bounds(object), widest / 2 + t + 0.5), p)) return false;
                for (const WidthRun& run : stroke_width_runs(object)) {
                    if (near_polyline(run.points, p, t + run.width / 2)) return true;
                }
                return false;
            } else if constexpr (std::is_same_v<K, Text>) {
                Box b = object_bounds(object);
                // A text box is hit anywhere inside its turned box, with no tolerance.
                return box_contains(b, turned_back(object, b, p));
            } else {
                // The remaining kind with a box, Blur, is tested on its unturned box grown by `t`.
                return box_contains(grow_box(Box{k.x0, k.y0, k.x1, k.y1}, t), p);
            }
        },
        object.kind);
}

// Only rectangles and ellipses have an area, and one thinner than 0.001 on either side has none.
// Half extents include half the outline width. Example: box 0..10 by 0..20, width 2: hx = 6, hy =
// 11; q = (3, 5.5) gives hypot(0.5, 0.5) ≈ 0.71, inside.
bool point_in_object_area(const SceneObject& object, Point p) {
    bool ellipse = std::holds_alternative<Ellipse>(object.kind);
    if (!ellipse && !std::holds_alternative<Rectangle>(object.kind)) return false;
    Box b = object_bounds(object);
    if (b.x1 - b.x0 < 0.001 || b.y1 - b.y0 < 0.001) return false;
    Point q = p - box_centre(b);
    if (object.rotation != 0.0) q = rotate_vector(q, -object.rotation);
    if (!is_finite(q)) return false;
    double hx = (b.x1 - b.x0) / 2 + object.width / 2;
    double hy = (b.y1 - b.y0) / 2 + object.width / 2;
    if (ellipse) return std::hypot(q.x / hx, q.y / hy) <= 1;
    return std::fabs(q.x) <= hx && std::fabs(q.y) <= hy;
}

// Entries are tried last first; the first whose holes, found among objects from `first_hole` on,
// do not hold `p` is returned. With `first_hole` past the end no hole can exist, so the last entry
// wins; none is returned when `p` lies in a hole of every entry.
std::optional<std::size_t> find_fill_region_at(std::span<const FillEntry> entries, SceneObjects objects,
                                               std::size_t first_hole, Point p) {
    if (entries.empty()) return std::nullopt;
    if (first_hole >= objects.size()) return entries.size() - 1;
    for (std::size_t e = entries.size(); e-- > 0;) {
        const std::vector<std::size_t> holes = objects.positions_of(entries[e].ids, first_hole);
        bool in_hole =
            std::any_of(holes.begin(), holes.end(), [&](std::size_t i) { return point_in_object_area(objects[i], p); });
        if (!in_hole) return e;
    }
    return std::nullopt;
}

// Top-down: a filled shape is hit inside it only where a fill region holds the point, and any
// object is hit within the pick tolerance of its outline.
std::optional<std::uint64_t> object_at(const EditorState& state, Point p) {
    const auto& objects = state.objects;
    const ObjectIndex index(objects);
    for (std::size_t i = objects.size(); i-- > 0;) {
        const SceneObject& o = objects[i];
        if (!o.fill.empty() && point_in_object_area(o, p) &&
            find_fill_region_at(o.fill, SceneObjects(objects, index), i + 1, p)) {
            return o.id;
        }
        if (hits_object_outline(o, SceneObjects(objects, index), p, object_pick_tolerance * state.ui_scale))
            return o.id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> text_object_at(const EditorState& state, Point p) {
    if (state.gesture || !is_finite(p)) return std::nullopt;
    // A single selected text box is returned wherever the point is; otherwise only under Select or
    // Arrow, the topmost text box within the hover margin, tested in its unrotated frame.
    if (const SceneObject* only = single_selected(state); only && is_labelled_text(*only)) return only->id;
    if (state.tool != Tool::Select && state.tool != Tool::Arrow) return std::nullopt;
    double margin = text_box_hover_margin * state.ui_scale;
    for (auto it = state.objects.rbegin(); it != state.objects.rend(); ++it) {
        if (!is_labelled_text(*it)) continue;
        Box b = object_bounds(*it);
        if (box_contains(grow_box(b, margin), turned_back(*it, b, p))) return it->id;
    }
    return std::nullopt;
}

// Midpoints of the top, right, bottom and left sides, pushed out by the scaled offset and turned
// with the box.
std::optional<std::array<Point, 4>> text_box_handle_points(const EditorState& state, std::uint64_t id) {
    const SceneObject* o = find_object(state.objects, id);
    if (!o) return std::nullopt;
    Box b = object_bounds(*o);
    Point c = box_centre(b);
    Point h = box_half_extents(b);
    double off = connector_handle_offset * state.ui_scale;
    std::array<Point, 4> pts{Point{c.x, c.y - h.y - off}, Point{c.x + h.x + off, c.y}, Point{c.x, c.y + h.y + off},
                             Point{c.x - h.x - off, c.y}};
    if (o->rotation != 0.0) {
        for (Point& q : pts) q = rotate_about(q, c, o->rotation);
    }
    return pts;
}

std::optional<std::uint64_t> text_box_handle_at(const EditorState& state, Point p) {
    auto id = text_object_at(state, p);
    if (!id) return std::nullopt;
    // Under Select a selection handle under the point takes precedence over a side handle.
    if (state.tool == Tool::Select && !handle_hit_none(handle_at(state, p))) return std::nullopt;
    auto pts = text_box_handle_points(state, *id);
    if (!pts) return std::nullopt;
    double radius = handle_pick_radius * state.ui_scale;
    for (Point q : *pts) {
        if (distance(p, q) < radius) return id;
    }
    return std::nullopt;
}

// Union of the selected objects' visual bounds; none when no selected id is found in `objects`.
std::optional<Box> selection_frame(const EditorState& state) {
    if (state.selected_ids.empty()) return std::nullopt;
    BoxAccumulator acc;
    bool any = false;
    const ObjectIndex index(state.objects);
    const IdSet selected = selected_set(state);
    for (const SceneObject& o : state.objects) {
        if (!selected.contains(o.id)) continue;
        acc.add(object_visual_bounds(o, SceneObjects(state.objects, index)));
        any = true;
    }
    if (!any) return std::nullopt;
    return acc.box;
}

std::optional<ObjectFrame> selected_object_frame(const EditorState& state) {
    if (state.selected_ids.size() == 1) {
        const SceneObject* o = single_selected(state);
        if (!o) return std::nullopt;
        // One turned object other than a line keeps its own box and angle; every other case gets
        // an unturned frame from visual bounds.
        if (std::fabs(o->rotation) > 1e-9 && !is_line(*o)) return ObjectFrame{object_bounds(*o), o->rotation};
        return ObjectFrame{object_visual_bounds(*o, state.objects), 0.0};
    }
    if (auto frame = selection_frame(state)) return ObjectFrame{*frame, 0.0};
    return std::nullopt;
}

std::optional<Point> rotation_handle_position(const EditorState& state) {
    if (state.selected_ids.empty()) return std::nullopt;
    const IdSet selected = selected_set(state);
    // Blur is never turned by rotate_selected, so a selection of only blurs shows no handle. The
    // handle sits above the frame's top edge and turns with it.
    bool turnable = std::any_of(state.objects.begin(), state.objects.end(), [&](const SceneObject& o) {
        return selected.contains(o.id) && !std::holds_alternative<Blur>(o.kind);
    });
    if (!turnable) return std::nullopt;
    auto frame = selected_object_frame(state);
    if (!frame) return std::nullopt;
    Point c = box_centre(frame->box);
    Point handle{c.x, frame->box.y0 - rotation_handle_offset * state.ui_scale};
    return frame->angle == 0.0 ? handle : rotate_about(handle, c, frame->angle);
}

std::optional<BendHandle> bend_handle_position(const EditorState& state) {
    std::optional<std::uint64_t> candidate;
    // Under Select the single selected line; under the line and arrow tools, outside a gesture,
    // the line in `bend_target`. Elbow connectors have no bend handle.
    if (state.tool == Tool::Select && state.selected_ids.size() == 1) {
        candidate = state.selected_ids[0];
    } else if ((state.tool == Tool::Line || state.tool == Tool::Arrow) && !state.gesture && state.bend_target) {
        candidate = state.bend_target;
    }
    if (!candidate) return std::nullopt;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        const SceneObject& o = state.objects[i];
        if (o.id != *candidate) continue;
        const Arrow* a = std::get_if<Arrow>(&o.kind);
        if (!a || a->elbow) return std::nullopt;
        auto ends = arrow_endpoints(o, state.objects);
        if (!ends) return std::nullopt;
        return BendHandle{i, bend_handle_point(ends->from, ends->to, a->bend)};
    }
    return std::nullopt;
}

HandleHit handle_at(const EditorState& state, Point p) {
    double radius = handle_pick_radius * state.ui_scale;
    auto frame = selected_object_frame(state);
    // Handles are tried in priority order: rotation, then the start and end of a single selected
    // line, then its bend, then the frame corners.
    if (auto handle = rotation_handle_position(state); handle && distance(p, *handle) < radius && frame) {
        return gesture::Rotate{box_centre(frame->box)};
    }
    std::size_t index = 0;
    if (const SceneObject* only = single_selected(state, &index)) {
        if (auto ends = arrow_endpoints(*only, state.objects)) {
            if (distance(p, ends->from) < radius) return gesture::Endpoint{index, true};
            if (distance(p, ends->to) < radius) return gesture::Endpoint{index, false};
            if (auto bend = bend_handle_position(state); bend && distance(p, bend->point) < radius) {
                return gesture::Bend{bend->index};
            }
        }
    }
    auto sel = selection_frame(state);
    if (frame && sel) {
        auto corners = rotated_rect_corners(frame->box, frame->angle);
        for (std::size_t i = 0; i < 4; ++i) {
            // The corner opposite the one grabbed is the anchor; `press_frame` is the unturned
            // selection frame even when the corners come from a turned frame.
            if (distance(p, corners[i]) < radius) return gesture::Resize{corners[(i + 2) % 4], corners[i], *sel};
        }
    }
    return std::monostate{};
}

// 255 for no handle; otherwise the handle's position in GestureKind: 1 rotate, 4 resize, 5
// endpoint, 6 bend.
std::uint8_t handle_hit_number(const HandleHit& hit) {
    return std::visit(
        [](const auto& h) -> std::uint8_t {
            using H = std::decay_t<decltype(h)>;
            if constexpr (std::is_same_v<H, std::monostate>) {
                return 255;
            } else {
                return static_cast<std::uint8_t>(GestureKind(h).index());
            }
        },
        hit);
}

}  // namespace qv
