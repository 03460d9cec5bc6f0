#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv {

// A rectangle of whole pixels: left, top, width, height.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool empty() const { return width == 0 || height == 0; }
    std::uint64_t area() const { return std::uint64_t{width} * height; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smallest rectangle holding both.
inline PixelRect cover(PixelRect a, PixelRect b) {
    const std::uint64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const std::uint64_t x1 = std::max(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width);
    const std::uint64_t y1 = std::max(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
    return PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                     static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

// The pixels in both; empty when they do not meet.
inline PixelRect intersection(PixelRect a, PixelRect b) {
    const std::uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const std::uint64_t x1 = std::min(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width);
    const std::uint64_t y1 = std::min(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
    if (x0 >= x1 || y0 >= y1) return {};
    return PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                     static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

// Replaces rectangles by their cover wherever that adds at most `slack` pixels to what they
// hold apart, so many small pieces of one area become a few rectangles; drops empty ones.
// The result covers every pixel the input covered.
void merge_pixel_rects(std::vector<PixelRect>& rects, std::uint64_t slack);

}  // namespace qv
