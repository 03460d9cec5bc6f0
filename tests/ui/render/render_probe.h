#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/geometry/box.h"
#include "raster/canvas/pixmap.h"

namespace qv::test {

// A frame of w × h opaque pixels of one colour (0xRRGGBB), to draw interface pieces on.
inline Pixmap blank_frame(std::uint32_t w, std::uint32_t h, std::uint32_t rgb = 0x808080) {
    Pixmap p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        p.pixels[i] = std::uint8_t(rgb);
        p.pixels[i + 1] = std::uint8_t(rgb >> 8);
        p.pixels[i + 2] = std::uint8_t(rgb >> 16);
        p.pixels[i + 3] = 255;
    }
    return p;
}

// A background that differs from pixel to pixel, so a tile put back over other pixels shows.
inline Pixmap textured_frame(std::uint32_t w, std::uint32_t h) {
    Pixmap p = blank_frame(w, h);
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        const std::size_t n = i / 4;
        p.pixels[i] = std::uint8_t(n * 7);
        p.pixels[i + 1] = std::uint8_t(n / w * 3);
        p.pixels[i + 2] = std::uint8_t(n * 13 / 5);
    }
    return p;
}

// The pixel at (x, y) as 0xRRGGBB.
inline std::uint32_t pixel(const Pixmap& p, double x, double y) {
    const std::size_t i = (std::size_t(y) * p.width + std::size_t(x)) * 4;
    return std::uint32_t(p.pixels[i + 2]) << 16 | std::uint32_t(p.pixels[i + 1]) << 8 | p.pixels[i];
}

inline std::string hex_color(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb & 0xFFFFFF);
    return text;
}

// Whether two colours differ by at most `tolerance` in every channel.
inline ::testing::AssertionResult near_color(std::uint32_t actual, std::uint32_t expected, int tolerance = 2) {
    for (int shift : {0, 8, 16}) {
        const int a = int(actual >> shift & 0xFF), e = int(expected >> shift & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << hex_color(actual) << " is not near " << hex_color(expected);
    }
    return ::testing::AssertionSuccess();
}

// The bounding box of the pixels that differ from the blank colour; none when all equal it.
inline std::optional<Box> changed_bounds(const Pixmap& p, std::uint32_t blank = 0x808080) {
    std::optional<Box> out;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            if (pixel(p, x, y) == blank) continue;
            if (!out) out = Box{double(x), double(y), double(x + 1), double(y + 1)};
            out->x0 = std::min(out->x0, double(x));
            out->y0 = std::min(out->y0, double(y));
            out->x1 = std::max(out->x1, double(x + 1));
            out->y1 = std::max(out->y1, double(y + 1));
        }
    return out;
}

}  // namespace qv::test
