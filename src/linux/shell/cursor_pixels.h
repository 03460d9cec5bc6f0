#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace qv::shell {

// A custom cursor image as both display servers take it: premultiplied 0xAARRGGBB words,
// row by row. Refuses an image that is empty, larger than 4096 pixels a side, of the
// wrong length for its size, or with its hot spot outside it.
Result<std::vector<std::uint32_t>> cursor_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y);

}  // namespace qv::shell
