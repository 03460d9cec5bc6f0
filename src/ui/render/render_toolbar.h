#pragma once

#include "core/bgra_image.h"
#include "core/document/scene_object.h"
#include "raster/canvas/canvas.h"
#include "ui/toolbar/animation.h"
#include "ui/toolbar/animations.h"

namespace qv {

struct EditorUiState;

// The colour the toolbar shows: the open picker's, else the open text box's, else the
// current colour; and the open text box's ink.
Rgb toolbar_shown_color(const EditorUiState& app);
InkState toolbar_ink_state(const EditorUiState& app);

// Paints the toolbar's panels and buttons as they look at `now`. `image` is the capture,
// whose pixel under the pointer the toolbar shows while the eyedropper is on.
void render_toolbar(Canvas& canvas, const EditorUiState& app, const BgraImage& image, Rgb shown, const InkState& ink,
                    MonotonicInstant now);

}  // namespace qv
