#pragma once

#include "raster/canvas/canvas.h"
#include "ui/toolbar/animation.h"

namespace qv {

struct EditorUiState;

// Draws the toolbar and the region's controls as they first appear once a region is chosen
// (no hover, no animation, over a region in the middle of the window) into `canvas`, then
// puts back every pixel that drawing touched. All that remains is the button tiles in the
// engine's face cache: the first frame that shows the toolbar puts its buttons back from
// tiles, wherever the region is, instead of rasterising each one. Meant for a moment the
// user is not waiting on, such as right after the first frame is on screen.
void warm_toolbar_faces(Canvas& canvas, const EditorUiState& app, MonotonicInstant now);

}  // namespace qv
