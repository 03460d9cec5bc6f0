#pragma once

#include "linux/editor/editor_app.h"
#include "ui/toolbar/action.h"

namespace qv {

// Applies an action that changes the editing state: a tool, a colour, the text-colour
// target, the colour picker, the eyedropper, fill mode, a width step, undo, redo, the
// full-screen region or the mini-toolbar fold. Never fails: what finds nothing to change
// changes nothing.
void select_tool(EditorApp& app, const Action& action);

// The eraser size one step narrower (`steps` < 0) or wider along its ladder; a size between
// two rungs moves to the next rung in that direction, the ends stay.
double step_eraser_size(double size, int steps);

}  // namespace qv
