#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/bgra_image.h"
#include "core/blur/blur_cache.h"
#include "core/blur/blur_job.h"
#include "core/document/scene_objects.h"
#include "core/error.h"
#include "core/geometry/box.h"
#include "core/geometry/pixel_rect.h"
#include "core/paths/object_outline.h"
#include "raster/canvas/canvas.h"

namespace qv {

struct TextEngine;

// The dimming over the capture outside the region.
inline constexpr DrawColor capture_dimming{0.48f, 0, 0, 0};

// What lies under the interface in one frame, read only: the capture, the blurred regions
// over it, the background fills and the dimming outside the region, and the annotation
// objects.
struct UnderScene {
    const BgraImage& image;  // the capture, opaque
    const BlurCache& blurs;
    std::span<const BlurJob> jobs;
    std::optional<Box> region;
    std::span<const FillEntry> background;
    // Per background fill entry, the outlines that cut holes into it.
    std::span<const std::vector<Polyline>> background_holes;
    SceneObjects objects;
    // Per object: painted in this frame (the edited text is not).
    const std::vector<bool>& drawn;
};

// The capture and the blurred regions copied into `area` of the canvas's pixmap (the
// frame), then the background fills and the dimming painted over it (the canvas must not
// write outside `area`).
void paint_base(const UnderScene& scene, PixelCanvas& canvas, PixelRect area);

// Paints everything under the interface into the whole frame. Objects are painted in bands
// of rows on the shared worker pool, each object into every band its ink (`object_ink`, per
// object) meets; the rasteriser gives each pixel of a band exactly what it gives it in one
// pass over the whole frame. Each thread of the pool draws texts with a helper engine of
// `engine` (its own fonts and caches, which draw every text as `engine` does), and sees the
// scene read only. Long texts are painted over the whole frame on this thread with `engine`
// itself, between the objects below and above them. So the frame is the one a single
// thread would draw with `engine`, whatever the number of threads.
Status paint_under_in_bands(const UnderScene& scene, Pixmap& frame, TextEngine& engine,
                            std::span<const PixelRect> object_ink);

}  // namespace qv
