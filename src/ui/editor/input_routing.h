#pragma once

#include <cstdint>
#include <optional>

#include "core/geometry/point.h"
#include "raster/text/text_engine.h"

namespace qv {

struct EditorUiState;

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// A pointer move with the left button held (and the release point): keeps the pointer in
// the window and continues what the press started, first match wins: drag-selecting in a
// dimension field, the colour picker, drag-selecting in the open text box, the creation
// drag of a text box, the pending gesture, a region handle, a new region.
void track_pointer_drag(EditorUiState& app, TextEngine& engine, Modifiers modifiers, Point p);

// One Escape: backs out of the innermost thing in progress. False when there was nothing,
// which lets the editor close.
bool handle_escape(EditorUiState& app);

// The region handle under the pointer, unless the pointer is busy elsewhere (a region drag,
// the colour picker, the eyedropper, the toolbar, the controls beside the region).
std::optional<std::uint8_t> hovered_selection_handle(const EditorUiState& app);

// Whether the pointer is free for canvas work: not in region selection, no picker, no
// eyedropper, and not over the toolbar, the controls or a region handle.
bool pointer_free_for_canvas(const EditorUiState& app);

// Whether the brush preview circle follows the pointer.
bool shows_brush_preview(const EditorUiState& app);

}  // namespace qv
