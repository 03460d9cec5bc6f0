/*
 * Turns a left press, the pointer moves after it and the release into edits of the editor state.
 * begin_gesture clones `objects` as the baseline, picks a gesture kind from the bend handle, a
 * text box's side handle, the tool and the handles under the press, and keeps it in
 * `state.gesture`. continue_gesture sends each move to a handler by kind, and finish_gesture takes
 * the gesture out and commits the baseline as one undo step, or drops a drawn object that came out
 * too small. Selection edits put the selection back to the baseline on every move, so each move is
 * measured from the press, not from the previous move. The snapping and attachment lookups that
 * line ends use sit here too.
 */
#include "core/editor/gestures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/erase.h"
#include "core/editor/hit_test.h"
#include "core/editor/selection_edits.h"
#include "core/editor/undo_history.h"

namespace qv {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
// Both distances are multiplied by `state.ui_scale` where they are used: the first is how near a
// connector end must come to a shape's outline to attach, the second how near the bend handle must
// come to the straight line to make it straight again.
constexpr double connector_snap_tolerance = 10.0;
constexpr double straighten_distance = 8.0;

// The tools for which choose_gesture pushes a new object at the press.
bool is_drawing_tool(Tool t) {
    switch (t) {
        case Tool::Rectangle:
        case Tool::Ellipse:
        case Tool::Line:
        case Tool::Arrow:
        case Tool::Pen:
        case Tool::Highlighter:
        case Tool::Blur:
            return true;
        default:
            return false;
    }
}

// Zero counts as positive, so a shift-drag with no movement along one axis still grows that way: d
// = (0, 5) becomes (5, 5).
double unit_sign(double v) { return v < 0 ? -1.0 : 1.0; }

// The offset is taken from the centre of the object's box; a length under 0.001, or NaN (which
// fails the `>=`), becomes (1, 0), so an attachment never holds a zero or NaN offset.
EndAttachment attachment_to(const SceneObject& o, Point local) {
    Point offset = local - box_centre(object_bounds(o));
    if (!(length(offset) >= 0.001)) offset = {1.0, 0.0};
    return EndAttachment{o.id, offset.x, offset.y};
}

// Puts `p` in the object's unrotated frame, so plain box tests apply to turned objects.
Point turned_back(const SceneObject& o, Point p) {
    if (o.rotation == 0.0) return p;
    return rotate_about(p, box_centre(object_bounds(o)), -o.rotation);
}

bool is_labelled_text(const SceneObject& o) {
    const Text* t = std::get_if<Text>(&o.kind);
    return t && t->label;
}

// Gives an angle in [0, 2π): -π/2 becomes 3π/2, 5π becomes π.
double normalised_angle(double a) {
    double r = std::fmod(a, two_pi);
    if (r < 0) r += two_pi;
    if (r >= two_pi) r = 0.0;  // a tiny negative angle rounds up to a full turn
    return r;
}

// A zero-sized object at `p` in the current colour and width. Lines and arrows are both `Arrow`,
// told apart by `head`; pen and highlighter start a stroke of one point. Blur takes a fixed width
// of 7 in place of the current width.
SceneObject new_object(const EditorState& state, std::uint64_t id, Point p) {
    SceneObject o{.id = id, .color = state.current_color, .width = state.current_width};
    switch (state.tool) {
        case Tool::Rectangle:
            o.kind = Rectangle{p.x, p.y, p.x, p.y};
            break;
        case Tool::Ellipse:
            o.kind = Ellipse{p.x, p.y, p.x, p.y};
            break;
        case Tool::Blur:
            o.kind = Blur{p.x, p.y, p.x, p.y};
            o.width = 7.0;
            break;
        case Tool::Line:
        case Tool::Arrow: {
            Arrow a;
            a.from = a.to = p;
            a.head = state.tool == Tool::Arrow;
            o.kind = a;
            break;
        }
        default: {
            Stroke s;
            s.points = {p};
            s.highlight = state.tool == Tool::Highlighter;
            o.kind = s;
            break;
        }
    }
    return o;
}

// Chooses and starts the gesture of a press; false when the press makes none.
bool choose_gesture(EditorState& state, Gesture& g, Point p, std::optional<std::size_t> bend_index,
                    std::optional<std::uint64_t> handle_box) {
    // The checks run in priority order: bend handle, a text box's side handle, eraser, select,
    // then drawing tools. Keeping `bend_target` on the line lets bend_handle_position keep finding
    // it while the bend is dragged.
    if (bend_index) {
        state.bend_target = state.objects[*bend_index].id;
        g.kind = gesture::Bend{*bend_index};
        return true;
    }
    // A connector starts from the text box: an elbow arrow with a head, in the box's colour,
    // attached at its start. If the box is gone or no id can be issued, the press makes no
    // gesture. Its Draw payload keeps empty tallies, since only strokes read them.
    if (handle_box) {
        const SceneObject* box = find_object(state.objects, *handle_box);
        auto id = issue_object_id(state);
        if (!box || !id) return false;
        Arrow a;
        a.head = true;
        a.elbow = true;
        a.start = EndAttachment{*handle_box, 1.0, 0.0};
        a.from = a.to = p;
        SceneObject connector{.id = *id, .kind = a, .color = box->color, .width = state.current_width};
        state.objects.push_back(std::move(connector));
        state.selected_ids.clear();
        g.kind = gesture::Draw{};
        return true;
    }
    if (state.tool == Tool::Eraser) {
        state.selected_ids.clear();
        g.kind = gesture::Erase{};
        return true;
    }
    if (state.tool == Tool::Select) {
        HandleHit hit = handle_at(state, p);
        // Every non-empty alternative of HandleHit is itself a gesture struct, so the hit becomes
        // the gesture kind as it is.
        if (!handle_hit_none(hit)) {
            std::visit(
                [&](const auto& h) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(h)>, std::monostate>) g.kind = h;
                },
                hit);
            return true;
        }
        if (auto k = object_at(state, p)) {
            auto& sel = state.selected_ids;
            // Shift or ctrl toggles the object in the selection; a plain press on an object
            // already selected keeps the whole selection so all of it moves.
            if (g.shift || g.ctrl) {
                if (is_selected(state, *k)) {
                    std::erase(sel, *k);
                } else {
                    sel.push_back(*k);
                }
            } else if (!is_selected(state, *k)) {
                sel = {*k};
            }
            g.kind = gesture::Move{};
        } else {
            // With shift or ctrl the marquee adds to the selection, since finish_gesture appends
            // what it encloses.
            if (!g.shift && !g.ctrl) state.selected_ids.clear();
            g.kind = gesture::Marquee{};
        }
        return true;
    }
    if (is_drawing_tool(state.tool)) {
        // `below` is the tally before the new object, used by a shift-straightened stroke that
        // replaces all its points; `strokes` also counts the first point the stroke starts with.
        const StrokeTally below = stroke_tally(state.objects);
        StrokeTally strokes = below;
        if (state.tool == Tool::Pen || state.tool == Tool::Highlighter) {
            // A document already at its limits gets no new stroke, not even a dot.
            ++strokes.points;
            if (!strokes.within_limits()) return false;
        }
        auto id = issue_object_id(state);
        if (!id) return false;
        state.objects.push_back(new_object(state, *id, p));
        state.selected_ids.clear();
        g.kind = gesture::Draw{below, strokes};
        return true;
    }
    return false;  // the text tools: the editor hands the press to the text boxes
}

// Puts the selected objects back as they were at the press.
void restore_from_baseline(EditorState& state, const IdSet& selected) {
    // When the object count changed, indices no longer line up with the baseline, so the whole
    // list is cloned back; otherwise only selected objects are copied back in place.
    const auto& baseline = state.gesture->baseline;
    if (baseline.size() != state.objects.size()) {
        state.objects = clone_objects(baseline);
        return;
    }
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        if (selected.contains(baseline[i].id)) state.objects[i] = duplicate_object(baseline[i]);
    }
}

// The pointer moves of a gesture on the selection: each puts the selection back as it was
// at the press, then settles line ends against the press with one lookup of the selection
// and one index of the objects.
struct SelectionPass {
    // Members are initialised in declaration order, and `baseline` reads `index`, so `index` must
    // stay declared before it. The restore runs last, once the selection set is taken.
    explicit SelectionPass(EditorState& state)
        : selected(selected_set(state)), index(state.gesture->baseline), baseline(state.gesture->baseline, index) {
        restore_from_baseline(state, selected);
    }
    void resolve(SceneObject& o) const { resolve_arrow_attachments(o, baseline, selected); }

    const IdSet selected;
    const ObjectIndex index;
    const SceneObjects baseline;
};

// `delta` is the whole offset from the press, since the pass has just put the selection back to
// where it was then.
void move_selected(EditorState& state, Point delta) {
    const SelectionPass pass(state);
    for (SceneObject& o : state.objects) {
        if (!pass.selected.contains(o.id)) continue;
        pass.resolve(o);
        Box b = object_bounds(o);
        fit_object_to_box(o, b, shift_box(b, delta));
    }
}

// Each selected object is refitted from the press frame to the new frame; a non-finite frame
// leaves the selection as at the press.
void resize_selected(EditorState& state, const gesture::Resize& r, Point p) {
    const SelectionPass pass(state);
    const auto& baseline = state.gesture->baseline;
    bool turned = std::any_of(baseline.begin(), baseline.end(), [&](const SceneObject& o) {
        return pass.selected.contains(o.id) && std::fabs(o.rotation) > 1e-9;
    });
    Box frame;
    if (turned) {
        // A turned object can only be scaled uniformly, along the diagonal of the handle.
        Point d = r.corner - r.anchor;
        double l2 = dot(d, d);
        double t = l2 > 1e-9 ? std::max(dot(p - r.anchor, d) / l2, 0.01) : 1.0;
        Point c0 = r.anchor + (Point{r.press_frame.x0, r.press_frame.y0} - r.anchor) * t;
        Point c1 = r.anchor + (Point{r.press_frame.x1, r.press_frame.y1} - r.anchor) * t;
        frame = box_spanning(c0, c1);
    } else {
        // Unturned objects follow the pointer on both axes, and the frame flips when the pointer
        // crosses the anchor.
        frame = box_spanning(r.anchor, p);
    }
    bool refit = box_is_finite(frame);
    for (SceneObject& o : state.objects) {
        if (!pass.selected.contains(o.id)) continue;
        pass.resolve(o);
        if (refit) fit_object_to_box(o, r.press_frame, frame);
    }
}

// The angle is the turn from the press direction to the pointer direction about `centre`. A
// non-finite angle returns before the restore, so the last applied turn stays.
void rotate_selected(EditorState& state, Point centre, Point press, Point p) {
    double a = std::atan2(p.y - centre.y, p.x - centre.x) - std::atan2(press.y - centre.y, press.x - centre.x);
    if (!std::isfinite(a)) return;
    const SelectionPass pass(state);
    for (SceneObject& o : state.objects) {
        if (!pass.selected.contains(o.id)) continue;
        pass.resolve(o);
        // Line ends and stroke points are turned directly; other objects are moved so their box
        // centre circles `centre` and take the angle in `rotation`, except Blur, which is only
        // moved and stays unturned.
        if (Arrow* arrow = std::get_if<Arrow>(&o.kind)) {
            arrow->from = rotate_about(arrow->from, centre, a);
            arrow->to = rotate_about(arrow->to, centre, a);
        } else if (Stroke* stroke = std::get_if<Stroke>(&o.kind)) {
            for (Point& q : stroke->points) q = rotate_about(q, centre, a);
        } else {
            Box b = object_bounds(o);
            Point c = box_centre(b);
            fit_object_to_box(o, b, shift_box(b, rotate_about(c, centre, a) - c));
            if (!std::holds_alternative<Blur>(o.kind)) o.rotation = normalised_angle(o.rotation + a);
        }
    }
}

void drag_endpoint(EditorState& state, const gesture::Endpoint& e, Point p) {
    if (e.index >= state.objects.size()) return;
    SceneObject& line = state.objects[e.index];
    if (!std::holds_alternative<Arrow>(line.kind)) return;
    const Gesture& g = *state.gesture;
    if (g.shift) {
        // Shift snaps against the other end as resolved from attachments, not its stored point.
        if (auto ends = arrow_endpoints(line, state.objects)) {
            p = snap_to_45_degrees(e.at_start ? ends->to : ends->from, p);
        }
    }
    Arrow& arrow = std::get<Arrow>(line.kind);
    const auto& other = e.at_start ? arrow.end : arrow.start;
    std::optional<EndAttachment> attach;
    // An elbow connector attaches unless alt is held, never to the object holding its other end; a
    // straight line attaches only with ctrl or alt and no shift. All objects are searched.
    if (arrow.elbow) {
        std::optional<std::uint64_t> excluded;
        if (other) excluded = other->target;
        if (!g.alt) {
            attach = connector_attachment_at(state.objects, state.objects.size(), excluded, p,
                                             connector_snap_tolerance * state.ui_scale);
        }
    } else if ((g.ctrl || g.alt) && !g.shift) {
        attach = shape_attachment_at(state.objects, state.objects.size(), p);
    }
    Arrow& target = std::get<Arrow>(state.objects[e.index].kind);
    if (e.at_start) {
        target.from = p;
        target.start = attach;
    } else {
        target.to = p;
        target.end = attach;
    }
}

// Within `straighten_distance * ui_scale` of the line through the ends, or on a line shorter than
// 0.001, the bend resets to straight. Example at scale 1, ends (0,0)-(100,0): p = (50,5) is 5 away
// and straightens; p = (50,20) gives along 0, across 0.2.
void drag_bend(EditorState& state, const gesture::Bend& b, Point p) {
    if (b.index >= state.objects.size()) return;
    SceneObject& line = state.objects[b.index];
    if (!std::holds_alternative<Arrow>(line.kind)) return;
    auto ends = arrow_endpoints(line, state.objects);
    if (!ends) return;
    Point d = ends->to - ends->from;
    double len = length(d);
    Bend bend{};
    if (len >= 0.001 && !(std::fabs(cross(p - ends->from, d)) / len < straighten_distance * state.ui_scale)) {
        bend = bend_from_point(ends->from, ends->to, p);
    }
    if (std::isfinite(bend.along) && std::isfinite(bend.across)) std::get<Arrow>(line.kind).bend = bend;
}

void draw_object(EditorState& state, Point p) {
    if (state.objects.empty()) return;
    Gesture& g = *state.gesture;
    const Point s = g.press;
    // `below` counts the objects under the one being drawn, so attachment lookups never find the
    // new object itself.
    std::size_t below = state.objects.size() - 1;
    SceneObject& o = state.objects.back();
    // A connector moves only its free end, attaching unless alt is held and skipping the object
    // its start is attached to.
    if (Arrow* a = std::get_if<Arrow>(&o.kind); a && a->elbow) {
        std::optional<std::uint64_t> excluded;
        if (a->start) excluded = a->start->target;
        std::optional<EndAttachment> end;
        if (!g.alt) {
            end = connector_attachment_at(state.objects, below, excluded, p, connector_snap_tolerance * state.ui_scale);
        }
        Arrow& arrow = std::get<Arrow>(state.objects.back().kind);
        arrow.to = p;
        arrow.end = end;
        return;
    }
    Tool t = state.tool;
    bool snaps = t == Tool::Line || t == Tool::Arrow || t == Tool::Pen || t == Tool::Highlighter;
    if (g.shift && snaps) p = snap_to_45_degrees(s, p);
    std::optional<EndAttachment> at_p, at_s;
    // Both ends are looked up again on each move, so a straight line started on a shape attaches
    // there once ctrl or alt is pressed.
    if ((g.ctrl || g.alt) && !g.shift && std::holds_alternative<Arrow>(o.kind)) {
        at_p = shape_attachment_at(state.objects, below, p);
        at_s = shape_attachment_at(state.objects, below, s);
    }
    SceneObject& obj = state.objects.back();
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Rectangle> || std::is_same_v<K, Blur>) {
                Point d = p - s;
                // Shift makes a square from the larger side, alt draws from the press as centre.
                // Example: press (10,10), p = (13,-2), shift: d = (3,-12) becomes (12,-12), box
                // (10,-2)-(22,10).
                if (g.shift) {
                    double m = std::max(std::fabs(d.x), std::fabs(d.y));
                    d = {unit_sign(d.x) * m, unit_sign(d.y) * m};
                }
                Box b = g.alt ? box_spanning(s - d, s + d) : box_spanning(s, s + d);
                if (box_is_finite(b)) k = {b.x0, b.y0, b.x1, b.y1};
            } else if constexpr (std::is_same_v<K, Ellipse>) {
                Point d = p - s;
                // The press is always the centre: without alt a circle with radius the drag
                // length, with alt an ellipse whose half axes are the drag's x and y.
                Point half = g.alt ? Point{std::fabs(d.x), std::fabs(d.y)} : Point{length(d), length(d)};
                Box b{s.x - half.x, s.y - half.y, s.x + half.x, s.y + half.y};
                if (box_is_finite(b)) k = {b.x0, b.y0, b.x1, b.y1};
            } else if constexpr (std::is_same_v<K, Arrow>) {
                k.to = p;
                k.start = at_s;
                k.end = at_p;
            } else if constexpr (std::is_same_v<K, Stroke>) {
                // The stroke stops taking points where the document reaches its limits, so
                // that it never holds more than it would open again.
                gesture::Draw& draw = std::get<gesture::Draw>(g.kind);
                // Shift replaces the stroke with a straight segment from the press, tallied from
                // the strokes below plus its start point and the segment; points closer than 1 to
                // the last one are skipped otherwise.
                if (g.shift) {
                    StrokeTally straight = draw.below;
                    ++straight.points;
                    straight.add_point(s, p);
                    if (!straight.within_limits()) return;
                    k.points = {s, p};
                    k.widths.clear();
                    obj.width = state.current_width;
                    draw.strokes = straight;
                } else if (k.points.empty() || distance(p, k.points.back()) >= 1.0) {
                    StrokeTally longer = draw.strokes;
                    if (k.points.empty()) {
                        ++longer.points;
                    } else {
                        longer.add_point(k.points.back(), p);
                    }
                    if (!longer.within_limits()) return;
                    k.widths.push_back(state.current_width);
                    k.points.push_back(p);
                    draw.strokes = longer;
                }
            }
        },
        obj.kind);
}

}  // namespace

// The baseline is cloned before choose_gesture can add an object or change the selection. Under
// Select the bend handle is found by handle_at instead, so it is only checked here for other
// tools. `bend_target` is reset so it stays set only when a bend gesture begins; if no gesture is
// chosen, `state.gesture` stays empty.
void begin_gesture(EditorState& state, bool shift, bool alt, bool ctrl, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    Point p{x, y};
    cancel_gesture(state);
    Gesture g{
        .baseline = clone_objects(state.objects), .press = p, .latest = p, .shift = shift, .alt = alt, .ctrl = ctrl};
    std::optional<std::size_t> bend_index;
    if (state.tool != Tool::Select) {
        if (auto bend = bend_handle_position(state);
            bend && distance(p, bend->point) < handle_pick_radius * state.ui_scale) {
            bend_index = bend->index;
        }
    }
    std::optional<std::uint64_t> handle_box = text_box_handle_at(state, p);
    state.bend_target.reset();
    if (!choose_gesture(state, g, p, bend_index, handle_box)) return;
    state.gesture = std::move(g);
    // Only an erase gesture rubs out at the press: with the eraser current, a press on a text
    // box's side handle draws a connector and must leave the strokes under it alone.
    if (std::holds_alternative<gesture::Erase>(state.gesture->kind)) erase_along(state, p, p);
}

void continue_gesture(EditorState& state, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || !state.gesture) return;
    Point p{x, y};
    // The previous point gives the eraser a segment to rub along; a marquee only records `latest`,
    // read at the release.
    Point previous = state.gesture->latest;
    state.gesture->latest = p;
    Point s = state.gesture->press;
    // Copy the payload: the handlers below may reassign `objects` but never the gesture.
    GestureKind kind = state.gesture->kind;
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, gesture::Erase>) {
                erase_along(state, previous, p);
            } else if constexpr (std::is_same_v<K, gesture::Move>) {
                move_selected(state, p - s);
            } else if constexpr (std::is_same_v<K, gesture::Resize>) {
                resize_selected(state, k, p);
            } else if constexpr (std::is_same_v<K, gesture::Rotate>) {
                rotate_selected(state, k.centre, s, p);
            } else if constexpr (std::is_same_v<K, gesture::Endpoint>) {
                drag_endpoint(state, k, p);
            } else if constexpr (std::is_same_v<K, gesture::Bend>) {
                drag_bend(state, k, p);
            } else if constexpr (std::is_same_v<K, gesture::Draw>) {
                draw_object(state, p);
            }
        },
        kind);
}

void finish_gesture(EditorState& state) {
    if (!state.gesture) return;
    // The gesture is taken out first, so the code below and anything it calls sees no gesture
    // pending.
    std::optional<Gesture> taken = std::exchange(state.gesture, std::nullopt);
    Gesture& g = *taken;
    if (auto* erase = std::get_if<gesture::Erase>(&g.kind)) {
        // Marked objects are removed only now, and the press-time list becomes the undo step.
        remove_objects_by_id(state, erase->erased);
        commit_undo_step(state, std::move(g.baseline));
    } else if (std::holds_alternative<gesture::Marquee>(g.kind)) {
        // A marquee adds what it encloses to the selection and makes no undo step.
        if (is_finite(g.press) && is_finite(g.latest)) {
            for (std::uint64_t id : objects_inside_rect(state, box_spanning(g.press, g.latest))) {
                state.selected_ids.push_back(id);
            }
        }
    } else if (std::holds_alternative<gesture::Draw>(g.kind)) {
        if (state.objects.empty()) return;
        const SceneObject& drawn = state.objects.back();
        Box b = rotated_object_bounds(drawn);
        // A drawn object whose turned box has a diagonal under 1, or NaN, is dropped by restoring
        // the baseline with no undo step, so a click with a drawing tool leaves nothing.
        if (!(std::hypot(b.x1 - b.x0, b.y1 - b.y0) >= 1.0)) {
            state.objects = std::move(g.baseline);
            return;
        }
        // A new line keeps its bend handle shown under the line and arrow tools through
        // `bend_target`.
        if (std::holds_alternative<Arrow>(drawn.kind)) state.bend_target = drawn.id;
        commit_undo_step(state, std::move(g.baseline));
    } else {
        commit_undo_step(state, std::move(g.baseline));
    }
}

// With nothing selected no gesture starts; the turn is about the centre of the selection frame,
// with no modifiers.
void begin_rotate_gesture(EditorState& state, double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    cancel_gesture(state);
    auto frame = selected_object_frame(state);
    if (!frame) return;
    Point p{x, y};
    state.gesture = Gesture{.baseline = clone_objects(state.objects),
                            .kind = gesture::Rotate{box_centre(frame->box)},
                            .press = p,
                            .latest = p};
}

// Example: anchor (0,0), p = (10,3): the angle 0.29 rounds to 0, giving (10.44, 0) at the same
// distance.
Point snap_to_45_degrees(Point anchor, Point p) {
    constexpr double step = std::numbers::pi / 4;
    double a = std::round(std::atan2(p.y - anchor.y, p.x - anchor.x) / step) * step;
    double r = distance(p, anchor);
    return anchor + r * Point{std::cos(a), std::sin(a)};
}

// Searches from `count - 1` down, so the topmost object wins; `count` is clamped to the list.
// Shapes' boxes are grown by half the outline width so a press on the outline counts; text boxes
// use their plain box. The offset is stored in the object's unrotated frame.
std::optional<EndAttachment> shape_attachment_at(std::span<const SceneObject> objects, std::size_t count, Point p) {
    count = std::min(count, objects.size());
    for (std::size_t i = count; i-- > 0;) {
        const SceneObject& o = objects[i];
        bool shape = std::holds_alternative<Rectangle>(o.kind) || std::holds_alternative<Ellipse>(o.kind);
        if (!shape && !is_labelled_text(o)) continue;
        Point q = turned_back(o, p);
        Box b = object_bounds(o);
        if (shape) b = grow_box(b, o.width / 2);
        if (box_contains(b, q)) return attachment_to(o, q);
    }
    return std::nullopt;
}

// A shape hits where one of its fill regions holds `p`, with holes only from objects above it, or
// where its outline is within `tolerance`; an unfilled shape can only hit on its outline. A text
// box hits within its box grown by `tolerance`. The index is built once for every lookup.
std::optional<EndAttachment> connector_attachment_at(std::span<const SceneObject> objects, std::size_t count,
                                                     std::optional<std::uint64_t> excluded, Point p, double tolerance) {
    count = std::min(count, objects.size());
    const ObjectIndex index(objects);
    for (std::size_t i = count; i-- > 0;) {
        const SceneObject& o = objects[i];
        if (excluded && o.id == *excluded) continue;
        bool shape = std::holds_alternative<Rectangle>(o.kind) || std::holds_alternative<Ellipse>(o.kind);
        bool hit = false;
        if (shape) {
            hit = (point_in_object_area(o, p) && find_fill_region_at(o.fill, SceneObjects(objects, index), i + 1, p)) ||
                  hits_object_outline(o, SceneObjects(objects, index), p, tolerance);
        } else if (is_labelled_text(o)) {
            hit = box_contains(grow_box(object_bounds(o), tolerance), turned_back(o, p));
        }
        if (hit) return attachment_to(o, turned_back(o, p));
    }
    return std::nullopt;
}

// Both parts are measured from the line's midpoint in units of its squared length, across taking
// the sign of the cross product. Example: (0,0)-(100,0), p = (50,20) gives along 0, across
// 2000/10000 = 0.2. A line of no length gives the default bend.
Bend bend_from_point(Point from, Point to, Point p) {
    Point d = to - from;
    double l2 = dot(d, d);
    if (l2 < 1e-9) return {};
    Point h = p - (from + to) / 2;
    return {dot(h, d) / l2, cross(d, h) / l2};
}

}  // namespace qv
