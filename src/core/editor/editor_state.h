#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/document/scene_object.h"
#include "core/editor/gesture.h"
#include "core/editor/tool.h"
#include "core/editor/undo_step.h"

namespace qv {

inline constexpr Rgb default_object_color{0xED, 0x4F, 0x5C};

// Everything the editor knows about the scene being annotated. Only the editor's main thread
// touches it.
struct EditorState {
    // The line or arrow just drawn whose bend handle is offered while its tool stays current.
    std::optional<std::uint64_t> bend_target;
    // Ids of the selected objects in the order they were selected; each names an object.
    std::vector<std::uint64_t> selected_ids;
    // The scene in drawing order, bottom first.
    std::vector<SceneObject> objects;
    std::vector<FillEntry> background;
    std::vector<UndoStep> undo;  // oldest first
    std::vector<UndoStep> redo;  // the last one is redone first
    std::optional<Gesture> gesture;
    double current_width = 3.0;
    Rgb current_color = default_object_color;
    double ui_scale = 1.0;
    double eraser_size = 14.0;
    std::uint64_t last_id = 0;
    // The capture's size, over which the blur regions an edit leaves are counted against the
    // drawing limits (none are while it is 0).
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    Tool tool = Tool::Arrow;
};

// Issues the id of a new object (last + 1, which becomes the last id). Nothing when the
// last id is already the largest value: the caller then makes no change.
std::optional<std::uint64_t> issue_object_id(EditorState& state);

// Drops the pending gesture and puts `objects` back to its baseline. False when none was
// pending.
bool cancel_gesture(EditorState& state);

// Removes the objects with these ids and their ids from the selection. Line ends attached to
// them are first detached where they currently lie. Records nothing.
void remove_objects_by_id(EditorState& state, std::span<const std::uint64_t> ids);

// Whether `id` is selected: a scan of the selection, for a single question. A pass over the
// objects that asks about each builds a `selected_set` once instead.
bool is_selected(const EditorState& state, std::uint64_t id);

// A list of ids sorted once, so that a pass over many objects asks about each in log time
// instead of scanning the list for each. Repeated ids change nothing.
class IdSet {
public:
    IdSet() = default;
    explicit IdSet(std::span<const std::uint64_t> ids);

    bool contains(std::uint64_t id) const;

private:
    std::vector<std::uint64_t> sorted_;
};

IdSet selected_set(const EditorState& state);

}  // namespace qv
