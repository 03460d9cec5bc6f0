#pragma once

#include <cstdint>
#include <vector>

#include "core/bgra_image.h"
#include "core/error.h"
#include "core/geometry/pixel_rect.h"

namespace qv {

// The drawing surface: a Cairo ARGB32 image with no row padding, so each pixel is the bytes
// B, G, R, A in memory with the colours premultiplied by alpha. Frames start opaque and every
// primitive composites source-over, so they stay opaque.
struct Pixmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t stride() const { return std::size_t{width} * 4; }
    // True when the buffer holds at least 4 × width × height bytes.
    bool holds_all_pixels() const;
};

// Whether `image` is well-formed for drawing; else "Invalid BGRA image dimensions or buffer
// length".
Status check_drawable(const BgraImage& image);

// The capture as a drawing surface, alpha forced to 255, or "Invalid BGRA image dimensions or
// buffer length" when the image is not well-formed for drawing.
Result<Pixmap> capture_to_rgba(const BgraImage& image);

// Makes `image` the base of the frames drawn into `frame`: refuses it as capture_to_rgba
// does, forces its alpha to 255 in place (so it can be copied into a frame as it is), and
// copies it into `frame`. The frame keeps its buffer when that is large enough: frames are
// drawn many times a second, and fresh memory is slow to touch here. On failure neither
// changes.
Status prepare_frame_buffer(BgraImage& image, Pixmap& frame);

// Keeps only `part` of `image` and makes it the base of the frames drawn into `frame`, as
// prepare_frame_buffer does; the image keeps its buffer (whose pages are already touched,
// unlike a fresh one's) and its origin moves by the part's offset, saturating. Fails,
// changing neither, when the image is not well-formed for drawing or the part is empty or
// not inside it.
Status crop_to_frame_buffer(BgraImage& image, PixelRect part, Pixmap& frame);

// The pixmap's pixels as an opaque image (alpha forced to 255), placed at the origin.
BgraImage pixmap_to_bgra(const Pixmap& pixmap);

}  // namespace qv
