#pragma once

#include "core/editor/editor_state.h"

namespace qv {

// Moves the eraser disc (diameter `eraser_size`) in a straight line from `e0` to `e1`. Strokes
// are cut at once: what lies under the path is removed, the first remaining piece keeps the
// stroke's id and further pieces take new ids. Every other object touched is only marked in
// the pending erase gesture, to be removed whole when the gesture ends.
// `plainly` tests every object at every point of the path instead of only those near it:
// the plain form the tests hold the other to.
void erase_along(EditorState& state, Point e0, Point e1, bool plainly = false);

}  // namespace qv
