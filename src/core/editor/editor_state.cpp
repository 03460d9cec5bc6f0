#include "core/editor/editor_state.h"

#include <algorithm>
#include <unordered_set>

#include "core/document/connectors.h"

namespace qv {

std::optional<std::uint64_t> issue_object_id(EditorState& state) {
    auto id = next_object_id(state.last_id);
    if (id) state.last_id = *id;
    return id;
}

bool cancel_gesture(EditorState& state) {
    if (!state.gesture) return false;
    state.objects = std::move(state.gesture->baseline);
    state.gesture.reset();
    return true;
}

bool is_selected(const EditorState& state, std::uint64_t id) {
    return std::find(state.selected_ids.begin(), state.selected_ids.end(), id) != state.selected_ids.end();
}

void remove_objects_by_id(EditorState& state, std::span<const std::uint64_t> ids) {
    if (ids.empty()) return;
    std::unordered_set<std::uint64_t> removed(ids.begin(), ids.end());
    // Every end is resolved against the scene as it was, so the order in which arrows are
    // detached cannot change where their ends land.
    const std::vector<SceneObject> reference = clone_objects(state.objects);
    for (std::size_t i = 0; i < state.objects.size(); ++i) {
        Arrow* arrow = std::get_if<Arrow>(&state.objects[i].kind);
        if (!arrow) continue;
        bool detach_start = arrow->start && removed.contains(arrow->start->target);
        bool detach_end = arrow->end && removed.contains(arrow->end->target);
        if (!detach_start && !detach_end) continue;
        const SceneObject& before = reference[i];
        const Arrow& old_arrow = std::get<Arrow>(before.kind);
        double half = before.width / 2;
        std::optional<Point> start_at, end_at;
        if (auto route = connector_route(before, reference)) {
            start_at = route->start.point;
            end_at = route->end.point;
        } else {
            if (old_arrow.start) start_at = attachment_anchor(*old_arrow.start, reference, half);
            if (old_arrow.end) end_at = attachment_anchor(*old_arrow.end, reference, old_arrow.head ? 0.0 : half);
        }
        if (detach_start) {
            if (start_at) arrow->from = *start_at;
            arrow->start.reset();
        }
        if (detach_end) {
            if (end_at) arrow->to = *end_at;
            arrow->end.reset();
        }
    }
    std::erase_if(state.objects, [&](const SceneObject& o) { return removed.contains(o.id); });
    std::erase_if(state.selected_ids, [&](std::uint64_t id) { return removed.contains(id); });
}

}  // namespace qv
