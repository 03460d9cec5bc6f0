#pragma once

#include "raster/canvas/canvas.h"
#include "ui/toolbar/animation.h"

namespace qv {

struct EditorUiState;

// The toolbar tooltip at `now`: the hovered item's once the pointer has rested on it, and
// the last hidden one while it fades out.
void render_toolbar_tooltip(Canvas& canvas, const EditorUiState& app, MonotonicInstant now);

}  // namespace qv
