#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "linux/shell/cursor_pixels.h"

namespace {

using qv::shell::cursor_pixels;

TEST(CursorPixels, PremultipliedArgbWords) {
    // One pixel per row of the table: R, G, B, A in, 0xAARRGGBB out.
    const struct {
        std::uint8_t r, g, b, a;
        std::uint32_t word;
    } cases[] = {
        {255, 128, 0, 255, 0xffff8000},  // opaque keeps its channels, in ARGB order
        {255, 255, 255, 0, 0x00000000},  // transparent is all zero
        {255, 100, 1, 128, 0x80803201},  // scaled by 128/255, rounded to nearest
        {10, 20, 30, 1, 0x01000000},
    };
    std::vector<std::uint8_t> rgba;
    for (const auto& c : cases) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    auto words = cursor_pixels(rgba, 1, std::size(cases), 0, 0);
    ASSERT_TRUE(words) << words.error().display();
    ASSERT_EQ(words->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ((*words)[i], cases[i].word) << i;
}

TEST(CursorPixels, RefusesImpossibleImages) {
    const struct {
        const char* what;
        std::size_t bytes;
        std::uint32_t width, height, hot_x, hot_y;
    } cases[] = {
        {"empty", 0, 0, 0, 0, 0},
        {"hot spot right of the image", 16 * 16 * 4, 16, 16, 16, 0},
        {"hot spot below the image", 16 * 16 * 4, 16, 16, 0, 16},
        {"too few bytes", 16 * 16 * 4 - 1, 16, 16, 0, 0},
        {"too many bytes", 16 * 16 * 4 + 4, 16, 16, 0, 0},
        {"too wide", 4097 * 4, 4097, 1, 0, 0},
        {"too high", 4097 * 4, 1, 4097, 0, 0},
        // Sizes whose byte count wraps in 32 bits must not pass as a small image.
        {"wrapping size", 0, 65536, 65536, 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> rgba(c.bytes, 255);
        EXPECT_FALSE(cursor_pixels(rgba, c.width, c.height, c.hot_x, c.hot_y)) << c.what;
    }
    // The bound itself is allowed, on either side.
    const std::vector<std::uint8_t> longest(std::size_t{4096} * 4, 0);
    EXPECT_TRUE(cursor_pixels(longest, 4096, 1, 4095, 0));
    EXPECT_TRUE(cursor_pixels(longest, 1, 4096, 0, 4095));
}

}  // namespace
