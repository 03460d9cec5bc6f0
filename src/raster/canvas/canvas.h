#pragma once

#include <cairo.h>

#include <optional>
#include <vector>

#include "core/geometry/box.h"
#include "core/geometry/pixel_rect.h"
#include "raster/canvas/pixmap.h"
#include "raster/canvas/transform.h"

namespace qv {

struct TextEngine;

// What the drawing routines draw into for one pass: the text engine (fonts and caches), the
// pixmap and the current transform. Built by the caller for the pass; the pixmap must not
// be resized while the canvas exists.
class Canvas {
public:
    Canvas(TextEngine& engine, Pixmap& pixmap, Transform transform = {}, Transform base_transform = {});
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    TextEngine& engine;
    Pixmap& pixmap;
    Transform transform;       // every point of every primitive goes through it
    Transform base_transform;  // what set_rotation starts from

    // When set, every drawing call adds the pixmap pixels it may change (a superset, cut to
    // the pixmap), so a caller learns where a drawing lands without comparing pixels.
    std::vector<PixelRect>* ink = nullptr;
    // Drawing calls only add their ink and change no pixel: where a drawing would land,
    // found at the cost of its geometry alone.
    bool measure_only = false;

    // Pixels outside it are left as they are (pixmap pixels; none: the whole pixmap). Every
    // pixel inside gets what it would get without it, so a frame can be redrawn in parts.
    void set_clip(std::optional<PixelRect> clip);
    const std::optional<PixelRect>& clip() const { return clip_; }

    // Adds the pixels a drawing may touch within `device` (pixmap coordinates) to `ink`;
    // a box that is not finite counts as the whole pixmap.
    void note_ink(const Box& device);

    // The rasteriser's context over the pixmap with an identity matrix, or null when the
    // pixmap cannot be drawn into (no pixels, or too large for the rasteriser).
    cairo_t* cairo();
    // Call around writing the pixmap's bytes directly, so the rasteriser sees the change.
    void begin_direct_access();
    void end_direct_access();

private:
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    const std::uint8_t* bound_to_ = nullptr;
    std::optional<PixelRect> clip_;
    void apply_clip();
    void release();
};

}  // namespace qv
