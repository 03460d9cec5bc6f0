#pragma once

#include <cstdint>

#include "raster/canvas/canvas.h"

namespace qv {

// Draws a premultiplied image (the pixmap's byte order, rows `stride` bytes apart) through
// `transform` (image pixels to pixmap pixels), bilinear, source-over, opacity 1. Draws
// nothing when the transform cannot be inverted or the image is empty.
void draw_image(Canvas& canvas, std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride,
                const Transform& transform);

}  // namespace qv
