/*
 * Records and replays the editor's undo history. commit_undo_step compares the objects after an
 * edit with a baseline copy. If the edit pushes the scene over its limits, it puts the baseline
 * back; otherwise it stores an UndoStep holding only the objects that differ on each side, plus
 * the full id order before and after. apply_undo and apply_redo move a step between the undo and
 * redo stacks through step_history, which hands the two sides to apply_object_diff in opposite
 * roles and restores background fills. After objects change, selected ids that no longer exist are
 * dropped.
 */
#include "core/editor/undo_history.h"

#include <algorithm>
#include <unordered_set>

#include "core/document/drawing_limits.h"
#include "core/quorv/scene.h"
#include "core/quorv/scene_values.h"

namespace qv {

namespace {

std::vector<std::uint64_t> ids_of(std::span<const SceneObject> objects) {
    std::vector<std::uint64_t> ids;
    ids.reserve(objects.size());
    for (const SceneObject& o : objects) ids.push_back(o.id);
    return ids;
}

// Objects of `from` that `other` lacks or holds in another version.
std::vector<SceneObject> changed_objects(std::span<const SceneObject> from,
                                         const std::unordered_map<std::uint64_t, const SceneObject*>& other) {
    std::vector<SceneObject> out;
    for (const SceneObject& o : from) {
        auto it = other.find(o.id);
        // The step holds its own copies, so later changes to the live objects do not alter it.
        if (it == other.end() || !objects_equal(*it->second, o)) out.push_back(duplicate_object(o));
    }
    return out;
}

void trim_selection(EditorState& state) {
    std::unordered_set<std::uint64_t> present;
    present.reserve(state.objects.size());
    for (const SceneObject& o : state.objects) present.insert(o.id);
    // erase_if keeps the surviving ids in their order.
    std::erase_if(state.selected_ids, [&](std::uint64_t id) { return !present.contains(id); });
}

}  // namespace

std::unordered_map<std::uint64_t, const SceneObject*> index_objects_by_id(std::span<const SceneObject> objects) {
    std::unordered_map<std::uint64_t, const SceneObject*> map;
    map.reserve(objects.size());
    // The pointers stay valid only while the storage behind `objects` is not changed. For a
    // repeated id, the later object wins.
    for (const SceneObject& o : objects) map[o.id] = &o;
    return map;
}

void commit_undo_step(EditorState& state, std::vector<SceneObject> baseline) {
    const auto& objects = state.objects;
    // The objects must match in length and element by element in order, so a pure reorder counts
    // as a change.
    bool unchanged = baseline.size() == objects.size() &&
                     std::equal(baseline.begin(), baseline.end(), objects.begin(), objects_equal);
    if (unchanged) return;
    // An edit that carries the scene past what the format holds (objects, elements) or past
    // the drawing limits is not made: its editable image could not be saved, or not opened.
    const bool more_objects = objects.size() > max_scene_objects && objects.size() > baseline.size();
    const std::uint64_t elements = scene_elements(state.background, objects);
    const bool more_elements = elements > scene_element_limit && elements > scene_elements(state.background, baseline);
    if (more_objects || more_elements ||
        edit_crosses_drawing_limits(baseline, objects, state.frame_width, state.frame_height)) {
        state.objects = std::move(baseline);
        // The selection may name objects that the rejected edit created.
        trim_selection(state);
        return;
    }
    auto current = index_objects_by_id(objects);
    auto old = index_objects_by_id(baseline);
    UndoStep step;
    // An object edited in place appears on both sides, and the two full orders let replay put it
    // back in its position.
    step.old_objects = changed_objects(baseline, current);
    step.new_objects = changed_objects(objects, old);
    step.orders = ObjectOrders{ids_of(baseline), ids_of(objects)};
    push_undo_step(state, std::move(step));
}

void push_undo_step(EditorState& state, UndoStep step) {
    state.undo.push_back(std::move(step));
    // A new step invalidates the redo history.
    state.redo.clear();
}

void apply_object_diff(EditorState& state, std::span<const SceneObject> remove, std::span<const SceneObject> insert,
                       std::optional<std::span<const std::uint64_t>> order) {
    std::unordered_set<std::uint64_t> removed;
    removed.reserve(remove.size());
    for (const SceneObject& o : remove) removed.insert(o.id);
    // Removal comes before insertion, so an object on both sides is replaced, not duplicated.
    // Inserted copies are appended at the end.
    std::erase_if(state.objects, [&](const SceneObject& o) { return removed.contains(o.id); });
    for (const SceneObject& o : insert) state.objects.push_back(duplicate_object(o));
    // Without an order, inserted objects stay at the end of the list.
    if (order) {
        std::unordered_map<std::uint64_t, std::size_t> position;
        position.reserve(order->size());
        for (std::size_t i = 0; i < order->size(); ++i) position[(*order)[i]] = i;
        // Objects the order does not list go to the bottom, keeping their relative order.
        std::vector<std::pair<std::size_t, SceneObject>> keyed;
        keyed.reserve(state.objects.size());
        for (SceneObject& o : state.objects) {
            auto it = position.find(o.id);
            // Listed objects get keys from 1 up and unlisted ones get 0; the stable sort puts
            // unlisted objects first in their old order. Example: order [B, A] with objects [A, B,
            // C] gives keys 2, 1, 0 and the result [C, B, A].
            keyed.emplace_back(it == position.end() ? 0 : it->second + 1, std::move(o));
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) state.objects[i] = std::move(keyed[i].second);
    }
    trim_selection(state);
}

namespace {

// Undo and redo are one walk through the history in opposite directions: take the newest
// step of `from`, put back the side of it the walk goes to, and keep it on `to`.
void step_history(EditorState& state, std::vector<UndoStep>& from, std::vector<UndoStep>& to, bool undo) {
    // The gesture and bend target are cleared before the scene changes under them, even when there
    // is no step to take.
    cancel_gesture(state);
    state.bend_target.reset();
    if (from.empty()) return;
    UndoStep step = std::move(from.back());
    from.pop_back();
    std::optional<std::span<const std::uint64_t>> order;
    if (step.orders) order = undo ? step.orders->old_order : step.orders->new_order;
    if (undo) {
        // Undo removes the new versions and puts back the old ones; redo does the reverse.
        apply_object_diff(state, step.new_objects, step.old_objects, order);
    } else {
        apply_object_diff(state, step.old_objects, step.new_objects, order);
    }
    if (step.background_fills) {
        state.background = clone_fills(undo ? step.background_fills->old_fills : step.background_fills->new_fills);
    }
    // The step moves unchanged to the other stack for the opposite walk.
    to.push_back(std::move(step));
}

}  // namespace

void apply_undo(EditorState& state) { step_history(state, state.undo, state.redo, true); }

void apply_redo(EditorState& state) { step_history(state, state.redo, state.undo, false); }

void clear_scene(EditorState& state) {
    cancel_gesture(state);
    // Nothing to clear means no step is recorded.
    if (state.objects.empty() && state.background.empty()) return;
    UndoStep step;
    // The old order lists every object and the new order is empty. Undo therefore reinserts them
    // in their places, and redo removes them all.
    step.orders = ObjectOrders{ids_of(state.objects), {}};
    step.old_objects = std::move(state.objects);
    if (!state.background.empty()) step.background_fills = BackgroundFills{std::move(state.background), {}};
    // The vectors are cleared after being moved from, since their moved-from state is unspecified.
    state.objects.clear();
    state.background.clear();
    state.selected_ids.clear();
    push_undo_step(state, std::move(step));
}

}  // namespace qv
