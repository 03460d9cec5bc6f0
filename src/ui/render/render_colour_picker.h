#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "raster/canvas/canvas.h"
#include "raster/text/text_engine.h"

namespace qv {

struct ColorPicker;

// The hue ring, 204 × 204 premultiplied B, G, R, A pixels; `argument` is unused.
std::vector<std::uint8_t> hue_wheel_raster(const void* argument);
// The saturation/value square of the hue that `argument` points to (a double), 128 × 128
// opaque B, G, R, A pixels.
std::vector<std::uint8_t> saturation_square_raster(const void* argument);

// The panel's width in picker units at `scale`: the standard width, or wider where a text of
// the current language needs it, so that the title and the hint show whole inside the panel.
double picker_panel_units(TextEngine& engine, double scale);

// The open colour picker's panel: ring, square, markers, swatch, title, code and hint.
Status render_colour_picker(Canvas& canvas, const ColorPicker& picker);

}  // namespace qv
