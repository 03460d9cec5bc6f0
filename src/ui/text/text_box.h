#pragma once

#include <cstdint>
#include <optional>

#include "core/geometry/point.h"
#include "raster/text/text_engine.h"
#include "ui/text/text_field.h"

namespace qv {

struct EditorUiState;

// The text tool's press: opens the text object under the point (the topmost object there
// decides: a text is opened, anything else starts a new text), or a new text there.
void open_text_object_at(EditorUiState& app, TextEngine& engine, Point p);

// Opens the text object at `index` for editing, the caret at the point when it lies inside.
void open_text_object(EditorUiState& app, TextEngine& engine, std::size_t index, Point p);

// The text-box tool's press: edits the text object there, else opens a new fitted box and
// starts its creation drag.
void start_text_at(EditorUiState& app, TextEngine& engine, Point p);

// Sizes the new box from its creation drag: a short drag keeps it fitted, a longer one gives
// a wrapped box whose outer edge is the dragged rectangle.
void size_text_box_from_drag(EditorUiState& app);

// A left press while a text box is open: whether it hit the box (then the caret moved and a
// drag-select began; Shift extends the selection).
bool press_in_text_editor(EditorUiState& app, TextEngine& engine, Point p, bool shift);

// Stores the open text box, if any, and closes it.
void commit_open_text(EditorUiState& app, TextEngine& engine);

// Writes the text of `field` into the document as one undo step, with the measured content
// size `width` × `height`.
void store_text_object(TextField field, EditorUiState& app, double width, double height);

// During a resize, keeps the extents of the selected wrapped boxes in step with their wrap
// width.
void rewrap_text_editor(EditorUiState& app, TextEngine& engine);

}  // namespace qv
