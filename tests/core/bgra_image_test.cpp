#include "core/bgra_image.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

BgraImage sized(std::uint32_t w, std::uint32_t h, std::size_t bytes) {
    BgraImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(bytes);
    return image;
}

TEST(BgraImage, WellFormedForDrawing) {
    struct Case {
        const char* name;
        BgraImage image;
        bool well_formed;
    } cases[] = {
        {"1x1", sized(1, 1, 4), true},
        {"3x2", sized(3, 2, 24), true},
        {"zero width", sized(0, 5, 0), false},
        {"zero height", sized(5, 0, 0), false},
        {"zero size", sized(0, 0, 0), false},
        {"one byte short", sized(3, 2, 23), false},
        {"one byte long", sized(3, 2, 25), false},
        {"width 2^29", sized(536'870'912, 1, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.image.well_formed_for_drawing(), c.well_formed);
    }
}

TEST(BgraImage, FilledImageUsesLittleEndianPixelBytes) {
    auto image = new_filled_image(2, 1, 0xFF102030);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0xFF, 0x30, 0x20, 0x10, 0xFF}));
    EXPECT_EQ(image->x, 0);
    EXPECT_EQ(image->y, 0);

    auto empty = new_filled_image(0, 9, 0xFF000000);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->pixels.empty());
}

TEST(BgraImage, HugeImageIsAnErrorNotACrash) {
    auto image = new_filled_image(0xFFFFFFFF, 0xFFFFFFFF, 0);
    ASSERT_FALSE(image);
    EXPECT_FALSE(bgra_byte_len(0xFFFFFFFFull, 0xFFFFFFFFull * 0xFFFF).has_value());
}

TEST(BgraImage, OriginPacksSignedHalves) {
    BgraImage image;
    image.x = -5;
    image.y = 1920;
    EXPECT_EQ(image.packed_origin(), (std::uint64_t{1920} << 32) | 0xFFFFFFFBu);
    BgraImage other;
    other.set_packed_origin(image.packed_origin());
    EXPECT_EQ(other.x, -5);
    EXPECT_EQ(other.y, 1920);
}

// Every pixel's bytes say where it came from, so a row moved to the wrong place shows.
BgraImage numbered(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
    BgraImage image = sized(w, h, std::size_t{w} * h * 4);
    for (std::uint32_t row = 0; row < h; ++row)
        for (std::uint32_t col = 0; col < w; ++col) {
            std::uint8_t* p = &image.pixels[(std::size_t{row} * w + col) * 4];
            p[0] = std::uint8_t(col);
            p[1] = std::uint8_t(row);
            p[2] = std::uint8_t(col * 7 + row);
            p[3] = 255;
        }
    image.x = x;
    image.y = y;
    return image;
}

TEST(BgraImage, CropInPlaceKeepsExactlyThePartAndMovesTheOrigin) {
    struct Case {
        std::uint32_t w, h;
        PixelRect part;
        std::int32_t x, y;
        std::int32_t want_x, want_y;
    };
    const Case cases[] = {
        {7, 5, {2, 1, 3, 3}, 10, -4, 12, -3},                  // inside, offset on both axes
        {7, 5, {0, 0, 7, 5}, 0, 0, 0, 0},                      // the whole image
        {7, 5, {6, 4, 1, 1}, 0, 0, 6, 4},                      // the last pixel
        {8, 3, {0, 2, 8, 1}, 0, 0, 0, 2},                      // the last row, full width
        {5, 6, {3, 0, 2, 6}, INT32_MAX - 1, 0, INT32_MAX, 0},  // the origin saturates
    };
    for (const Case& c : cases) {
        const BgraImage whole = numbered(c.w, c.h, c.x, c.y);
        BgraImage image = whole;
        ASSERT_TRUE(crop_in_place(image, c.part)) << c.part.x << "," << c.part.y;
        EXPECT_EQ(image.width, c.part.width);
        EXPECT_EQ(image.height, c.part.height);
        EXPECT_EQ(image.x, c.want_x);
        EXPECT_EQ(image.y, c.want_y);
        ASSERT_TRUE(image.length_matches());
        for (std::uint32_t row = 0; row < c.part.height; ++row)
            for (std::uint32_t col = 0; col < c.part.width; ++col)
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(image.pixels[(std::size_t{row} * c.part.width + col) * 4 + b],
                              whole.pixels[(std::size_t{c.part.y + row} * c.w + c.part.x + col) * 4 + b])
                        << "case " << c.part.x << "," << c.part.y << " pixel " << col << "," << row;
    }
}

TEST(BgraImage, CropInPlaceRefusesAPartOutsideAndLeavesTheImage) {
    const PixelRect refused[] = {{0, 0, 0, 3}, {5, 0, 3, 1}, {0, 3, 1, 3}, {UINT32_MAX, 0, 2, 1}};
    for (PixelRect part : refused) {
        BgraImage image = numbered(7, 5, 3, 4);
        const BgraImage before = image;
        EXPECT_FALSE(crop_in_place(image, part)) << part.x << "," << part.y;
        EXPECT_EQ(image, before);
    }
}

}  // namespace
}  // namespace qv
