#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/editor/editor_state.h"

namespace qv {

// Records the difference between `baseline` (a deep copy of `objects` taken before the
// caller changed them in place) and `objects` as one undo step, or nothing when they are
// equal; a recorded step empties the redo list. A change that carries the document past the
// drawing limits (a paste, a copy, a stroke scaled up, a blur region drawn or moved, a text
// made longer) or past the objects and elements the format holds is not made: `objects` go
// back to the baseline, since the document could no longer be saved and opened again.
void commit_undo_step(EditorState& state, std::vector<SceneObject> baseline);

// Removes the objects whose ids `remove` names, appends copies of `insert`, restores
// `order` when given and trims the selection. Records nothing.
void apply_object_diff(EditorState& state, std::span<const SceneObject> remove, std::span<const SceneObject> insert,
                       std::optional<std::span<const std::uint64_t>> order);

// Id to object; where ids repeat, the later object is found.
std::unordered_map<std::uint64_t, const SceneObject*> index_objects_by_id(std::span<const SceneObject> objects);

// Appends a step built by the caller and empties the redo list.
void push_undo_step(EditorState& state, UndoStep step);

// The undo and redo actions. Both cancel a pending gesture and clear the bend target first,
// even with an empty history.
void apply_undo(EditorState& state);
void apply_redo(EditorState& state);

// Removes every object and background fill as one undo step.
void clear_scene(EditorState& state);

}  // namespace qv
