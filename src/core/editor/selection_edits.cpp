/*
 * Edits the selected objects of the editor: colour, text ink and size, deletion, moving,
 * restacking and copying, plus the geometry helpers these share. The undoable edits other than
 * restacking go through edit_objects. It cancels any pending gesture, keeps a deep copy of the
 * objects as a baseline, lets the change mutate state.objects, and hands the baseline to
 * commit_undo_step, so the whole edit becomes one undo step. reorder_selection takes the same
 * steps by hand, because it moves objects out of the list. Moving and copying settle line ends
 * through resolve_arrow_attachments, and fit_object_to_box maps each kind's points between two
 * boxes through one linear map per axis.
 */
#include "core/editor/selection_edits.h"

#include <algorithm>
#include <cmath>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/document/scene_objects.h"
#include "core/editor/hit_test.h"
#include "core/editor/undo_history.h"

namespace qv {

namespace {

// Cancel a pending gesture, take the baseline, change, commit: one edit, one undo step.
template <class Change>
void edit_objects(EditorState& state, Change change) {
    // The gesture is cancelled before the baseline is copied, so the copy and the change both
    // start from the state cancel_gesture leaves.
    cancel_gesture(state);
    std::vector<SceneObject> baseline = clone_objects(state.objects);
    // The change mutates state.objects through its own captures and gets the baseline only as a
    // read-only snapshot of the objects before it. commit_undo_step then compares the two and
    // records nothing if they are equal.
    change(baseline);
    commit_undo_step(state, std::move(baseline));
}

// Linear map from one axis interval onto another: v goes to to0 + (v - from0) * factor.
struct AxisMap {
    double from0, to0, factor;
    double operator()(double v) const { return to0 + (v - from0) * factor; }
};

// Example: mapping 10..20 onto 0..40 gives factor 4, so 15 maps to 20. A source narrower than
// 0.001 would divide by almost zero, so it gets factor 1 and points are only shifted by b0 - a0.
AxisMap axis_map(double a0, double a1, double b0, double b1) {
    if (std::fabs(a1 - a0) < 0.001) return {a0, b0, 1.0};
    return {a0, b0, (b1 - b0) / (a1 - a0)};
}

}  // namespace

void apply_color_to_selection(EditorState& state) {
    // While a shape is being drawn, the colour goes straight to the last object, the one being
    // drawn, and no undo step is made. A blur region keeps its colour.
    if (state.gesture && std::holds_alternative<gesture::Draw>(state.gesture->kind)) {
        if (!state.objects.empty() && !std::holds_alternative<Blur>(state.objects.back().kind)) {
            state.objects.back().color = state.current_color;
        }
        return;
    }
    edit_objects(state, [&](const auto&) {
        const IdSet selected = selected_set(state);
        for (SceneObject& o : state.objects) {
            if (selected.contains(o.id) && !std::holds_alternative<Blur>(o.kind)) o.color = state.current_color;
        }
    });
}

void apply_ink_to_selection(EditorState& state, std::optional<Rgb> ink) {
    // During drawing nothing changes. Outside drawing, the ink reaches only text objects that have
    // a label.
    if (state.gesture && std::holds_alternative<gesture::Draw>(state.gesture->kind)) return;
    edit_objects(state, [&](const auto&) {
        const IdSet selected = selected_set(state);
        for (SceneObject& o : state.objects) {
            Text* t = std::get_if<Text>(&o.kind);
            if (t && t->label && selected.contains(o.id)) t->ink = ink;
        }
    });
}

void set_text_sizes(EditorState& state, std::span<const TextSizeChange> changes) {
    if (changes.empty()) return;
    // While a gesture runs, ids are checked against its baseline rather than against the live
    // objects.
    std::span<const SceneObject> reference = state.gesture ? state.gesture->baseline : state.objects;
    const ObjectIndex reference_index(reference);
    // Every change is checked before any is applied. A non-finite or out-of-range size, a negative
    // or non-finite extent, or an id that is missing or not a text returns with nothing changed.
    for (const TextSizeChange& c : changes) {
        bool size_ok = std::isfinite(c.size) && c.size >= text_min_size && c.size <= text_max_size;
        bool extent_ok = std::isfinite(c.extent.width) && std::isfinite(c.extent.height) && c.extent.width >= 0 &&
                         c.extent.height >= 0;
        const SceneObject* target = SceneObjects(reference, reference_index).find(c.id);
        if (!size_ok || !extent_ok || !target || !std::holds_alternative<Text>(target->kind)) return;
    }
    edit_objects(state, [&](const auto&) {
        const ObjectIndex index(state.objects);
        for (const TextSizeChange& c : changes) {
            // Only the first object with the id is changed, and an id no longer present is
            // skipped.
            const std::span<const std::uint32_t> at = index.positions(c.id);
            if (at.empty()) continue;
            Text* t = std::get_if<Text>(&state.objects[at.front()].kind);
            if (!t) continue;
            Extent extent = c.extent;
            if (t->label && trimmed_len(t->text) == 0) {
                // A blank text box must stay big enough to be seen and grabbed.
                double w = t->label->kind == LabelKind::Wrap ? t->label->wrap_width : c.extent.width;
                // Example: a wrapped box with wrap_width 100 set to size 40 gets width 100, while
                // an unwrapped one measured 10 wide gets width 40.
                extent.width = std::max(w, c.size);
                // The old height scales by the size ratio: height 30 at size 20 going to size 40
                // gives 60, which beats a measured 45. A zero old size gives 0, so the measured
                // height stays.
                double scaled = t->size > 0 ? t->extent.height * c.size / t->size : 0.0;
                extent.height = std::max(c.extent.height, std::isfinite(scaled) ? scaled : 0.0);
            }
            t->size = c.size;
            t->extent = extent;
        }
    });
}

void delete_selection(EditorState& state) {
    // The ids are moved out and the vector is then cleared, because a moved-from vector is left
    // unspecified. The selection ends up empty even when there was nothing to delete.
    std::vector<std::uint64_t> taken = std::move(state.selected_ids);
    state.selected_ids.clear();
    cancel_gesture(state);
    if (taken.empty()) return;
    edit_objects(state, [&](const auto&) { remove_objects_by_id(state, taken); });
}

void move_selection(EditorState& state, double dx, double dy) {
    // Non-finite deltas are ignored so that no coordinate becomes NaN or infinite.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    edit_objects(state, [&](const std::vector<SceneObject>& baseline) {
        const IdSet selected = selected_set(state);
        const ObjectIndex index(baseline);
        for (SceneObject& o : state.objects) {
            if (!selected.contains(o.id)) continue;
            // Ends are resolved against the baseline, which stays untouched while this loop
            // changes state.objects. Lines attached to unselected objects keep their current end
            // points but lose the attachment; attachments within the selection survive.
            resolve_arrow_attachments(o, SceneObjects(baseline, index), selected);
            Box b = object_bounds(o);
            // The target box is the old one shifted, so both axis factors are 1 and
            // fit_object_to_box only translates; text size stays the same.
            fit_object_to_box(o, b, shift_box(b, {dx, dy}));
        }
    });
}

void reorder_selection(EditorState& state, bool forward, bool to_end) {
    cancel_gesture(state);
    auto frame = selection_frame(state);
    if (!frame) return;
    // The baseline is cloned before objects are moved out of state.objects, so it can be put back
    // when the reorder does nothing.
    std::vector<SceneObject> baseline = clone_objects(state.objects);
    std::vector<SceneObject> selected, others;
    const IdSet selected_ids = selected_set(state);
    // lowest and highest are the first and last positions of selected objects. A forward search
    // starts above highest, a backward one below lowest.
    std::size_t lowest = state.objects.size(), highest = 0;
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        if (selected_ids.contains(state.objects[i].id)) {
            lowest = std::min(lowest, i);
            highest = i;
        }
    }
    // The target: the nearest unselected object in the direction of travel that overlaps.
    std::optional<std::uint64_t> target;
    if (!to_end) {
        const ObjectIndex index(state.objects);
        auto meets = [&](const SceneObject& o) {
            return !selected_ids.contains(o.id) &&
                   boxes_overlap(object_visual_bounds(o, SceneObjects(state.objects, index)), *frame);
        };
        if (forward) {
            for (std::size_t i = highest + 1; i < state.objects.size() && !target; ++i) {
                if (meets(state.objects[i])) target = state.objects[i].id;
            }
        } else {
            // i-- > 0 walks from lowest - 1 down to 0, and not at all when lowest is 0.
            for (std::size_t i = lowest; i-- > 0 && !target;) {
                if (meets(state.objects[i])) target = state.objects[i].id;
            }
        }
    }
    // The partition keeps relative order in both lists and leaves state.objects holding moved-from
    // objects, so it must be replaced on every path below.
    for (SceneObject& o : state.objects) (selected_ids.contains(o.id) ? selected : others).push_back(std::move(o));
    // When everything is selected, or no overlapping object lies in that direction, the baseline
    // is put back and no undo step is recorded.
    if (others.empty() || (!to_end && !target)) {
        state.objects = std::move(baseline);
        return;
    }
    std::size_t at;
    if (to_end) {
        // Forward to the end puts the selection after all others; backward puts it before all.
        at = forward ? others.size() : 0;
    } else {
        // Example: [A, B, S, C, D] with S selected gives others [A, B, C, D]. Forward past C gives
        // at 3 and [A, B, C, S, D]; backward past B gives at 1 and [A, S, B, C, D].
        auto it = std::find_if(others.begin(), others.end(), [&](const SceneObject& o) { return o.id == *target; });
        at = static_cast<std::size_t>(it - others.begin()) + (forward ? 1 : 0);
    }
    std::vector<SceneObject> rebuilt;
    rebuilt.reserve(selected.size() + others.size());
    std::move(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(at), std::back_inserter(rebuilt));
    std::move(selected.begin(), selected.end(), std::back_inserter(rebuilt));
    std::move(others.begin() + static_cast<std::ptrdiff_t>(at), others.end(), std::back_inserter(rebuilt));
    state.objects = std::move(rebuilt);
    // commit_undo_step compares objects in order, so a pure restack is recorded as a step.
    commit_undo_step(state, std::move(baseline));
}

std::vector<SceneObject> selected_clones(const EditorState& state) {
    std::vector<SceneObject> copies;
    // An empty selection returns before any index is built.
    if (state.selected_ids.empty()) return copies;
    const IdSet selected = selected_set(state);
    const ObjectIndex index(state.objects);
    for (const SceneObject& o : state.objects) {
        if (!selected.contains(o.id)) continue;
        // Copies follow drawing order. Each copy's line ends are fixed at their current positions,
        // and only attachments to other selected objects are kept.
        copies.push_back(duplicate_object(o));
        resolve_arrow_attachments(copies.back(), SceneObjects(state.objects, index), selected);
    }
    return copies;
}

namespace {

template <class Kept>
void resolve_ends(SceneObject& object, SceneObjects scene, Kept kept) {
    Arrow* arrow = std::get_if<Arrow>(&object.kind);
    if (!arrow) return;
    if (arrow->elbow) {
        // Elbow lines take their ends from the computed route; when no route comes back, the
        // stored ends stay.
        if (auto route = connector_route(object, scene)) {
            arrow->from = route->start.point;
            arrow->to = route->end.point;
        }
    } else {
        // Straight ends are anchored with half the line width as offset, except an end carrying a
        // head, which gets 0. An end whose anchor is not found keeps its stored point.
        double half = object.width / 2;
        if (arrow->start) {
            if (auto at = attachment_anchor(*arrow->start, scene, half)) arrow->from = *at;
        }
        if (arrow->end) {
            if (auto at = attachment_anchor(*arrow->end, scene, arrow->head ? 0.0 : half)) arrow->to = *at;
        }
    }
    // Dropping comes after resolving, so a detached end stays where it was last drawn.
    if (arrow->start && !kept(arrow->start->target)) arrow->start.reset();
    if (arrow->end && !kept(arrow->end->target)) arrow->end.reset();
}

}  // namespace

void resolve_arrow_attachments(SceneObject& object, SceneObjects scene, const IdSet& kept) {
    resolve_ends(object, scene, [&](std::uint64_t id) { return kept.contains(id); });
}

void fit_object_to_box(SceneObject& object, const Box& old_box, const Box& new_box) {
    AxisMap mx = axis_map(old_box.x0, old_box.x1, new_box.x0, new_box.x1);
    AxisMap my = axis_map(old_box.y0, old_box.y1, new_box.y0, new_box.y1);
    auto map = [&](Point p) { return Point{mx(p.x), my(p.y)}; };
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Rectangle> || std::is_same_v<K, Ellipse> || std::is_same_v<K, Blur>) {
                // box_spanning builds the box from the two mapped corners. A non-finite result
                // leaves the kind unchanged.
                Box b = box_spanning(map({k.x0, k.y0}), map({k.x1, k.y1}));
                if (box_is_finite(b)) k = {b.x0, b.y0, b.x1, b.y1};
            } else if constexpr (std::is_same_v<K, Arrow>) {
                Point from = map(k.from), to = map(k.to);
                // Both ends are written or neither.
                if (is_finite(from) && is_finite(to)) {
                    k.from = from;
                    k.to = to;
                }
            } else if constexpr (std::is_same_v<K, Stroke>) {
                std::vector<Point> pts;
                pts.reserve(k.points.size());
                for (Point p : k.points) pts.push_back(map(p));
                // A stroke changes only if every mapped point is finite, so it is never partly
                // moved.
                if (std::all_of(pts.begin(), pts.end(), [](Point p) { return is_finite(p); }))
                    k.points = std::move(pts);
            } else if constexpr (std::is_same_v<K, Text>) {
                Box b = object_bounds(object);
                // Wrapped text keeps its size. The mapped bounds give its anchor, inset by 0.4 and
                // 0.25 of the size, and its wrap width, which is the mapped width less 0.8 of the
                // size but never below the size. Example: size 20 and mapped width 200 give wrap
                // width 184 and an anchor 8 right and 5 down from the corner.
                if (k.label && k.label->kind == LabelKind::Wrap) {
                    Box m = box_spanning(map({b.x0, b.y0}), map({b.x1, b.y1}));
                    Point at{m.x0 + 0.4 * k.size, m.y0 + 0.25 * k.size};
                    double wrap = std::max(std::fabs(m.x1 - m.x0) - 0.8 * k.size, k.size);
                    if (is_finite(at) && std::isfinite(wrap)) {
                        k.at = at;
                        k.label->wrap_width = wrap;
                    }
                } else {
                    // Other text scales by the height ratio of the two boxes, clamped to the text
                    // size limits, and its extent grows by the clamped ratio. Example: a box going
                    // from height 50 to 100 turns size 16 into 32 when within limits. The returns
                    // leave only this visitor, so the object stays as it was.
                    double span = old_box.y1 - old_box.y0;
                    double factor = span > 0.001 ? (new_box.y1 - new_box.y0) / span : 1.0;
                    double size = k.size * factor;
                    if (!std::isfinite(size)) return;
                    size = std::clamp(size, text_min_size, text_max_size);
                    double grow = size / k.size;
                    Extent extent{k.extent.width * grow, k.extent.height * grow};
                    Point at = map({b.x0, b.y0});
                    if (k.label) at = at + Point{0.4 * size, 0.25 * size};
                    if (!is_finite(at) || !std::isfinite(extent.width) || !std::isfinite(extent.height)) return;
                    k.at = at;
                    k.extent = extent;
                    k.size = size;
                }
            }
        },
        object.kind);
}

std::vector<std::uint64_t> objects_inside_rect(const EditorState& state, const Box& r) {
    // Drawn on every frame of a selection box: attached ends find their objects through one
    // index, and the selection is searched sorted, so that neither costs a scan per object.
    const ObjectIndex index(state.objects);
    const SceneObjects objects(state.objects, index);
    const IdSet selected = selected_set(state);
    std::vector<std::uint64_t> ids;
    for (const SceneObject& o : state.objects) {
        Box b = object_visual_bounds(o, objects);
        // The test is inclusive on every side, so a box touching the rectangle's edge counts as
        // inside.
        bool inside = r.x0 <= b.x0 && b.x0 <= r.x1 && r.y0 <= b.y0 && b.y0 <= r.y1 && r.x0 <= b.x1 && b.x1 <= r.x1 &&
                      r.y0 <= b.y1 && b.y1 <= r.y1;
        // Objects already selected are left out, so the result holds only what the rectangle adds.
        if (inside && !selected.contains(o.id)) ids.push_back(o.id);
    }
    return ids;
}

}  // namespace qv
