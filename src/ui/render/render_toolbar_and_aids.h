#pragma once

#include "core/bgra_image.h"
#include "core/error.h"
#include "raster/canvas/canvas.h"
#include "ui/toolbar/animation.h"

namespace qv {

struct EditorUiState;

// The toolbar, the pointer aids that go with it (eyedropper loupe, brush circle and size
// badge, wheel hint) and the open colour picker, as they look at `now`. Nothing while a
// region is being selected.
Status render_toolbar_and_aids(Canvas& canvas, const EditorUiState& app, const BgraImage& image,
                               bool wheel_hint_pending, MonotonicInstant now);

}  // namespace qv
