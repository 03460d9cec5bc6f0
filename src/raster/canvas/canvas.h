#pragma once

#include <cairo.h>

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
    void release();
};

}  // namespace qv
