/*
 * Small editing operations on EditorState: issuing ids, cancelling a gesture, selection tests and
 * removal of objects. remove_objects_by_id works in phases: it first records, for each arrow with
 * an end attached to a removed object, where that end lies now; then it writes those points and
 * drops the attachments; only then does it erase the objects and their selection entries.
 */
#include "core/editor/editor_state.h"

#include <algorithm>

#include "core/document/connectors.h"
#include "core/document/scene_objects.h"

namespace qv {

std::optional<std::uint64_t> issue_object_id(EditorState& state) {
    auto id = next_object_id(state.last_id);
    // last_id moves only when an id was issued, so a failed issue leaves the state as it was.
    if (id) state.last_id = *id;
    return id;
}

bool cancel_gesture(EditorState& state) {
    if (!state.gesture) return false;
    // The gesture is reset after its baseline is moved out.
    state.objects = std::move(state.gesture->baseline);
    state.gesture.reset();
    return true;
}

bool is_selected(const EditorState& state, std::uint64_t id) {
    return std::find(state.selected_ids.begin(), state.selected_ids.end(), id) != state.selected_ids.end();
}

IdSet::IdSet(std::span<const std::uint64_t> ids) : sorted_(ids.begin(), ids.end()) {
    std::sort(sorted_.begin(), sorted_.end());
}

bool IdSet::contains(std::uint64_t id) const { return std::binary_search(sorted_.begin(), sorted_.end(), id); }

IdSet selected_set(const EditorState& state) { return IdSet(state.selected_ids); }

void remove_objects_by_id(EditorState& state, std::span<const std::uint64_t> ids) {
    // An empty list returns before building an index or touching the state.
    if (ids.empty()) return;
    const IdSet removed(ids);
    // Every end is resolved against the scene as it was before any line is detached, so the
    // order in which they are detached cannot change where their ends land.
    struct Detached {
        std::size_t index;
        bool start, end;
        std::optional<Point> start_at, end_at;
    };
    std::vector<Detached> detached;
    {
        // The index is scoped to this block: it holds positions into state.objects, which the
        // erase below changes.
        const ObjectIndex index(state.objects);
        const SceneObjects scene(state.objects, index);
        for (std::size_t i = 0; i < state.objects.size(); ++i) {
            const SceneObject& before = state.objects[i];
            const Arrow* arrow = std::get_if<Arrow>(&before.kind);
            if (!arrow) continue;
            Detached d{i, arrow->start && removed.contains(arrow->start->target),
                       arrow->end && removed.contains(arrow->end->target), std::nullopt, std::nullopt};
            if (!d.start && !d.end) continue;
            // The start anchor is offset by half the line width; the end takes no offset when the
            // arrow has a head.
            double half = before.width / 2;
            // A route gives both ends, but only the flagged ends are applied below.
            if (auto route = connector_route(before, scene)) {
                d.start_at = route->start.point;
                d.end_at = route->end.point;
            } else {
                if (arrow->start) d.start_at = attachment_anchor(*arrow->start, scene, half);
                if (arrow->end) d.end_at = attachment_anchor(*arrow->end, scene, arrow->head ? 0.0 : half);
            }
            detached.push_back(d);
        }
    }
    for (const Detached& d : detached) {
        // d.index still names the same arrow: nothing is inserted or removed between the phases.
        Arrow& arrow = std::get<Arrow>(state.objects[d.index].kind);
        if (d.start) {
            // With no anchor found, the end keeps its stored point but is still detached.
            if (d.start_at) arrow.from = *d.start_at;
            arrow.start.reset();
        }
        if (d.end) {
            if (d.end_at) arrow.to = *d.end_at;
            arrow.end.reset();
        }
    }
    std::erase_if(state.objects, [&](const SceneObject& o) { return removed.contains(o.id); });
    std::erase_if(state.selected_ids, [&](std::uint64_t id) { return removed.contains(id); });
}

}  // namespace qv
