#pragma once

#include <cairo.h>

#include "core/geometry/box.h"
#include "raster/canvas/path.h"

namespace qv {

// Hands a path already mapped to device pixels to the rasteriser as its current path.
// The rasteriser keeps coordinates in a fixed-point format that overflows near ±8e6 pixels;
// a path reaching that far is first cut to `keep`, which must hold everything that can show
// (the pixmap, grown by whatever a stroke adds around its path). For a fill the cut
// polygons cover exactly what the path covers inside `keep`; for a stroke the cut pieces
// end outside `keep`.
void emit_fill_path(cairo_t* cr, const Path& device, Box keep);

// Whether every point of the path lies well inside the rasteriser's range, so that it can
// be handed over as it is.
bool fits_device_range(const Path& device);
void emit_stroke_path(cairo_t* cr, const Path& device, Box keep);

}  // namespace qv
