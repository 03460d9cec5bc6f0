/*
 * Decides what a fill click does and applies it. find_fill_target chooses nothing, a recolor of an
 * outline, an existing fill entry, or a new region with its holes; fill_at turns that choice into
 * an edit. Background changes go through set_background_fills, which records its own undo step,
 * while object changes are recorded by commit_undo_step from a clone taken before the edit.
 */
#include "core/editor/fill.h"

#include <algorithm>

#include "core/document/object_bounds.h"
#include "core/editor/hit_test.h"
#include "core/editor/undo_history.h"
#include "core/quorv/scene.h"
#include "core/quorv/scene_values.h"

namespace qv {

namespace {

bool is_shape(const SceneObject& o) {
    return std::holds_alternative<Rectangle>(o.kind) || std::holds_alternative<Ellipse>(o.kind);
}

std::optional<std::size_t> entry_at(const EditorState& state, SceneObjects objects, FillOwner owner, Point p) {
    // An object's regions are resolved against the objects above it, from owner + 1; the
    // background's against all objects, from 0.
    if (owner) return find_fill_region_at(state.objects[*owner].fill, objects, *owner + 1, p);
    return find_fill_region_at(state.background, objects, 0, p);
}

FillTarget clearing_target(const EditorState& state, Point p) {
    const auto& objects = state.objects;
    const ObjectIndex index(objects);
    // Counts down from the top object; an empty list skips the loop.
    for (std::size_t i = objects.size(); i-- > 0;) {
        if (!point_in_object_area(objects[i], p)) continue;
        // The topmost object whose area holds p and has a region there wins over the background.
        if (auto e = find_fill_region_at(objects[i].fill, SceneObjects(objects, index), i + 1, p))
            return fill_target::ExistingEntry{i, *e};
    }
    if (auto e = find_fill_region_at(state.background, SceneObjects(objects, index), 0, p)) {
        return fill_target::ExistingEntry{std::nullopt, *e};
    }
    return std::monostate{};
}

FillTarget filling_target(const EditorState& state, Point p) {
    const auto& objects = state.objects;
    const Rgb color = state.current_color;
    // The slack scales with the interface: at ui_scale 2 it is 6.
    double near = 3 * state.ui_scale;
    const ObjectIndex index(objects);
    for (std::size_t i = objects.size(); i-- > 0;) {
        const SceneObject& o = objects[i];
        if (std::holds_alternative<Blur>(o.kind)) continue;
        // Rectangles do not count their stroke in the outline test; here they should.
        double tolerance = near + (std::holds_alternative<Rectangle>(o.kind) ? o.width / 2 : 0.0);
        if (hits_object_outline(o, SceneObjects(objects, index), p, tolerance)) return fill_target::Recolor{i, color};
        // A fill region under p in this object hides the outlines of objects below it from
        // recoloring.
        if (point_in_object_area(o, p) && find_fill_region_at(o.fill, SceneObjects(objects, index), i + 1, p)) break;
    }
    FillOwner owner;
    // The owner is the topmost object whose area holds p; none means the background.
    for (std::size_t i = objects.size(); i-- > 0;) {
        if (point_in_object_area(objects[i], p)) {
            owner = i;
            break;
        }
    }
    const auto& list = owner ? objects[*owner].fill : state.background;
    // fill_at erases an existing entry, so filling a region already in the current color clears
    // it.
    if (auto e = entry_at(state, SceneObjects(objects, index), owner, p); e && list[*e].color == color) {
        return fill_target::ExistingEntry{owner, *e};
    }
    std::vector<std::uint64_t> holes;
    // An owner's holes are the shapes above it whose turned bounds overlap its own; the background
    // takes every shape as a hole.
    if (owner) {
        Box own = rotated_object_bounds(objects[*owner]);
        for (std::size_t i = *owner + 1; i < objects.size(); ++i) {
            if (is_shape(objects[i]) && boxes_overlap(rotated_object_bounds(objects[i]), own)) {
                holes.push_back(objects[i].id);
            }
        }
    } else {
        for (const SceneObject& o : objects) {
            if (is_shape(o)) holes.push_back(o.id);
        }
    }
    return fill_target::NewRegion{owner, std::move(holes), color};
}

}  // namespace

FillTarget find_fill_target(const EditorState& state, bool clear, Point p) {
    if (!is_finite(p)) return std::monostate{};
    return clear ? clearing_target(state, p) : filling_target(state, p);
}

void replace_fill_entry(std::vector<FillEntry>& list, FillEntry entry) {
    // An entry is dropped when its ids include every id of the new one; with no ids that holds for
    // every entry, hence the clear.
    if (entry.ids.empty()) {
        list.clear();
    } else {
        std::erase_if(list, [&](const FillEntry& e) {
            const IdSet held(e.ids);
            return std::all_of(entry.ids.begin(), entry.ids.end(), [&](std::uint64_t id) { return held.contains(id); });
        });
    }
    list.push_back(std::move(entry));
}

void set_background_fills(EditorState& state, std::vector<FillEntry> fills) {
    // An unchanged list records no undo step.
    if (fills_equal(fills, state.background)) return;
    // Fills that carry the scene past the elements the format holds are not made, as no
    // other edit that does is (see commit_undo_step).
    const std::uint64_t elements = scene_elements(fills, state.objects);
    // Only growth past the limit is refused: if the current background already exceeds it, a fill
    // that does not add elements is still made.
    if (elements > scene_element_limit && elements > scene_elements(state.background, state.objects)) return;
    UndoStep step;
    step.background_fills = BackgroundFills{std::move(state.background), clone_fills(fills)};
    state.background = std::move(fills);
    push_undo_step(state, std::move(step));
}

void fill_at(EditorState& state, bool clear, Point p) {
    if (!is_finite(p)) return;
    // A pending gesture is undone first, so the baseline below is the restored scene.
    cancel_gesture(state);
    FillTarget target = find_fill_target(state, clear, p);
    if (std::holds_alternative<std::monostate>(target)) return;
    // Cloned before any change, for commit_undo_step to record.
    std::vector<SceneObject> baseline = clone_objects(state.objects);
    if (auto* r = std::get_if<fill_target::Recolor>(&target)) {
        state.objects[r->index].color = r->color;
    } else if (auto* n = std::get_if<fill_target::NewRegion>(&target)) {
        FillEntry entry{n->color, std::move(n->holes)};
        if (n->owner) {
            replace_fill_entry(state.objects[*n->owner].fill, std::move(entry));
        } else {
            // The background is edited on a copy and handed to set_background_fills, which records
            // its own step, hence the return.
            std::vector<FillEntry> fills = clone_fills(state.background);
            replace_fill_entry(fills, std::move(entry));
            set_background_fills(state, std::move(fills));
            return;
        }
    } else if (auto* e = std::get_if<fill_target::ExistingEntry>(&target)) {
        if (e->owner) {
            auto& list = state.objects[*e->owner].fill;
            // The entry index still holds: nothing changed since the target was found.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(e->entry));
        } else {
            std::vector<FillEntry> fills = clone_fills(state.background);
            fills.erase(fills.begin() + static_cast<std::ptrdiff_t>(e->entry));
            set_background_fills(state, std::move(fills));
            return;
        }
    }
    commit_undo_step(state, std::move(baseline));
}

}  // namespace qv
