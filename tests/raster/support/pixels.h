#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/canvas/pixmap.h"

namespace qv::test {

using Rgba = std::array<int, 4>;

inline Pixmap white_pixmap(std::uint32_t w, std::uint32_t h) {
    return Pixmap{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
}

// The pixel at (x, y) read back as red, green, blue, alpha.
inline Rgba at(const Pixmap& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
    return {px[2], px[1], px[0], px[3]};
}

}  // namespace qv::test
