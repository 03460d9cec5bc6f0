#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/geometry/box.h"
#include "raster/canvas/canvas.h"
#include "raster/canvas/draw_color.h"
#include "raster/text/text_style.h"

namespace qv {

// Draws a text with its top-left corner at (rect.x0, rect.y0) under canvas.transform ·
// `transform`. With `cut`, glyphs are cut at the right edge rect.x1 and the bottom edge
// rect.y1. Upright text at whole-pixel scale blends glyph coverage straight into the pixmap;
// rotated or scaled text draws each glyph image through the rasteriser.
void draw_text(Canvas& canvas, std::string_view text, const Box& rect, TextStyle style, DrawColor color, double size,
               const Transform& transform, bool cut);

// An interface text: Interface style, no transform of its own, cut at the rectangle.
void draw_text_plain(Canvas& canvas, std::string_view text, const Box& rect, DrawColor color, double size);

// Renders a raster's pixels: width × height pixels as B, G, R, A bytes row by row.
using RasterFn = std::vector<std::uint8_t> (*)(const void* argument);

// Draws the raster named `name` stretched over `rect`, rendering it through `render` only
// when no raster of that name is cached with this stamp. Fails with "Raster buffer length"
// when the callback's buffer does not hold width × height pixels; the cache then keeps what
// it had.
Status draw_cached_raster(Canvas& canvas, std::string_view name, std::uint64_t stamp, std::uint32_t width,
                          std::uint32_t height, const void* argument, RasterFn render, const Box& rect);

}  // namespace qv
