#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bgra_image.h"

namespace qv::test {

// An image of `width` × `height` pixels, every byte 0, for a test to paint.
inline BgraImage sized_image(std::uint32_t width, std::uint32_t height) {
    BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    return image;
}

// `image` as a file without alpha holds it: every pixel opaque.
inline BgraImage opaque(BgraImage image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

}  // namespace qv::test
