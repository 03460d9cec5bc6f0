#pragma once

#include <cstdint>
#include <vector>

#include "core/editor/editor_state.h"

namespace qv {

// Ctrl+C on the canvas: the selected objects in drawing order, each line end kept attached
// only when its target is copied too. Empty when nothing is selected.
std::vector<SceneObject> copy_selected_objects(const EditorState& state);

// Ctrl+V: one more paste of `copied`, offset by 16 px per paste since the copy, as one undo
// step that selects the pasted objects. Pasted objects get fresh ids; a document whose ids
// would run past the largest value gets nothing, since wrapped ids would collide.
void paste_objects(EditorState& state, const std::vector<SceneObject>& copied, std::uint32_t& paste_count);

}  // namespace qv
