/*
 * Checks build_cursor_images, which draws an I-beam with a small plus sign into a square RGBA
 * image: black glyph, a white outline around it, transparent elsewhere. The side is 32 times the
 * scale, and scales below 0.5, negative or NaN act as 0.5. Scales past 64 give no image, and the
 * hot spot always lands on a glyph pixel.
 */
#include "raster/cursor/cursor_image.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qv {
namespace {

enum class Px { Glyph, Outline, Clear };

// Classifies a pixel by its RGBA bytes, and fails the test if the pixel is neither opaque black,
// opaque white nor all zero.
Px kind_at(const CursorImage& image, std::uint32_t x, std::uint32_t y) {
    // Each row is side pixels of four bytes, so the pixel starts at (y * side + x) * 4.
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.side + x) * 4;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) return Px::Glyph;
    if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) return Px::Outline;
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[0] | p[1] | p[2], 0);
    return Px::Clear;
}

TEST(CursorImage, SizeAndHotSpotFollowTheScale) {
    struct Case {
        double scale;
        std::uint32_t side, hot_x, hot_y;
    };
    // For example, at 1.5 the side is 48 and hot_x is 17, from 11 * 1.5 = 16.5 rounded up, while
    // hot_y is half the side.
    for (const Case& c :
         {Case{1.0, 32, 11, 16}, Case{0.25, 16, 6, 8}, Case{0.5, 16, 6, 8}, Case{2.0, 64, 22, 32},
          Case{1.5, 48, 17, 24}, Case{-3.0, 16, 6, 8}, Case{std::nan(""), 16, 6, 8}, Case{64.0, 2048, 704, 1024}}) {
        SCOPED_TRACE(c.scale);
        auto image = build_cursor_images(c.scale);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->side, c.side);
        EXPECT_EQ(image->pixels.size(), std::size_t{c.side} * c.side * 4);
        EXPECT_EQ(image->hot_x, c.hot_x);
        EXPECT_EQ(image->hot_y, c.hot_y);
        EXPECT_EQ(kind_at(*image, image->hot_x, image->hot_y), Px::Glyph);
    }
}

TEST(CursorImage, ScalesTooLargeGiveNoCursor) {
    for (double scale : {64.1, 1e6, 1e300, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(build_cursor_images(scale)) << scale;
}

TEST(CursorImage, ScaleOneDrawsTheIBeamWithAOnePixelOutline) {
    auto image = build_cursor_images(1.0);
    ASSERT_TRUE(image);
    // The stem is column 11, rows 7 to 24; the bars join it at rows 6 and 25.
    for (std::uint32_t y = 6; y <= 25; ++y) EXPECT_EQ(kind_at(*image, 11, y), Px::Glyph) << y;
    // Columns 10 and 12 beside the stem are outline and 9 and 13 are clear, so at scale 1 the
    // outline is one pixel wide.
    EXPECT_EQ(kind_at(*image, 12, 12), Px::Outline);
    EXPECT_EQ(kind_at(*image, 10, 12), Px::Outline);
    EXPECT_EQ(kind_at(*image, 13, 12), Px::Clear);
    EXPECT_EQ(kind_at(*image, 9, 12), Px::Clear);
    for (std::uint32_t x = 8; x < 15; ++x) EXPECT_EQ(kind_at(*image, x, 6), Px::Glyph) << x;
    // The outline also covers diagonal neighbours, here one step out from the bar's end at (8, 6).
    EXPECT_EQ(kind_at(*image, 7, 5), Px::Outline);  // diagonal neighbour of the bar's corner
    EXPECT_EQ(kind_at(*image, 6, 5), Px::Clear);
    // The plus: horizontal row 21 from 17 to 23, vertical column 20 from 18 to 24.
    EXPECT_EQ(kind_at(*image, 17, 21), Px::Glyph);
    EXPECT_EQ(kind_at(*image, 23, 21), Px::Glyph);
    EXPECT_EQ(kind_at(*image, 24, 21), Px::Outline);
    EXPECT_EQ(kind_at(*image, 20, 18), Px::Glyph);
    EXPECT_EQ(kind_at(*image, 20, 17), Px::Outline);
    EXPECT_EQ(kind_at(*image, 0, 0), Px::Clear);
    EXPECT_EQ(kind_at(*image, 31, 31), Px::Clear);
}

TEST(CursorImage, LargerScalesWidenTheStemAndOutline) {
    auto one_and_half = build_cursor_images(1.5);
    ASSERT_TRUE(one_and_half);
    // d = 1.5: the stem covers column 17 and rows 11 to 37; outline width 2.
    EXPECT_EQ(kind_at(*one_and_half, 17, 11), Px::Glyph);
    EXPECT_EQ(kind_at(*one_and_half, 17, 37), Px::Glyph);
    EXPECT_EQ(kind_at(*one_and_half, 18, 20), Px::Outline);
    EXPECT_EQ(kind_at(*one_and_half, 19, 20), Px::Outline);
    EXPECT_EQ(kind_at(*one_and_half, 20, 20), Px::Clear);

    auto two = build_cursor_images(2.0);
    ASSERT_TRUE(two);
    EXPECT_EQ(kind_at(*two, 22, 20), Px::Glyph);
    EXPECT_EQ(kind_at(*two, 23, 20), Px::Glyph);
    EXPECT_EQ(kind_at(*two, 24, 20), Px::Outline);
    EXPECT_EQ(kind_at(*two, 25, 20), Px::Outline);
    EXPECT_EQ(kind_at(*two, 26, 20), Px::Clear);
}

}  // namespace
}  // namespace qv
