#pragma once

#include "linux/editor/editor_app.h"
#include "raster/canvas/canvas.h"

namespace qv {

// The open text box over the objects, with its box, selection highlight and, in the visible
// half of its blink, the caret.
void draw_text_editor(Canvas& canvas, const EditorApp& app, double s, bool caret_visible);

// What editing adds over the region frame, drawn with the interface scale `s`: the fill and
// erase previews, hover and marquee outlines, the selected object's frame and handles, the
// attach target and the text-box side handles.
void draw_editing_overlays(Canvas& canvas, const EditorApp& app, double s);

// The width and height fields beside the region, with the active one's selection and caret.
void draw_dimension_fields(Canvas& canvas, const EditorApp& app, bool caret_visible);

}  // namespace qv
