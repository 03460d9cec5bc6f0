#pragma once

#include <cstdint>

namespace qv {

// A rectangle of whole pixels: left, top, width, height.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace qv
