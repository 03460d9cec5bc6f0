#pragma once

#include <span>
#include <vector>

#include "core/blur/blur_job.h"
#include "core/error.h"
#include "core/geometry/pixel_rect.h"
#include "core/paths/object_outline.h"
#include "linux/editor/editor_app.h"
#include "raster/canvas/canvas.h"

namespace qv {

// The dimming over the capture outside the region.
inline constexpr DrawColor capture_dimming{0.48f, 0, 0, 0};

// What lies under the interface in one frame: the capture, the blurred regions over it, the
// background fills and the dimming outside the region, and the annotation objects.
struct UnderScene {
    EditorApp& app;
    std::span<const BlurJob> jobs;
    // Per background fill entry, the outlines that cut holes into it.
    std::span<const std::vector<Polyline>> background_holes;
    // Per object: painted in this frame (the edited text is not).
    const std::vector<bool>& drawn;
};

// The capture and the blurred regions copied into `area` of the frame, then the background
// fills and the dimming painted over it on `canvas` (which must not write outside `area`).
void paint_base(const UnderScene& scene, Canvas& canvas, PixelRect area);

// Paints everything under the interface into the whole frame, in bands of rows on the
// shared worker pool. Each object is painted, in list order, into every band its ink
// (`object_ink`, per object) meets; the rasteriser gives each pixel of a band exactly what
// it gives it in one pass over the whole frame, so the frame is the one a single thread
// would draw, whatever the number of threads.
Status paint_under_in_bands(const UnderScene& scene, std::span<const PixelRect> object_ink);

}  // namespace qv
