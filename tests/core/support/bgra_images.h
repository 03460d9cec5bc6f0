#pragma once

#include <cstddef>

#include "core/bgra_image.h"

namespace qv::test {

// `image` as a file without alpha holds it: every pixel opaque.
inline BgraImage opaque(BgraImage image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

}  // namespace qv::test
