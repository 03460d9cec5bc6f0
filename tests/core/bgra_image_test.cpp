/*
 * Checks that BgraImage counts an image as drawable only when both sizes are nonzero and the
 * buffer matches them. It also checks how new_filled_image lays out bytes, that oversized sizes
 * fail, and how the origin packs into 64 bits.
 */
#include "core/bgra_image.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Sets the sizes and the buffer length separately, so mismatched images can be built.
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
    // The colour's bytes go in little-endian order, 30 20 10 FF per pixel.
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
    // The product fits in 64 bits, so this checks that bgra_byte_len itself refuses.
    EXPECT_FALSE(bgra_byte_len(0xFFFFFFFFull, 0xFFFFFFFFull * 0xFFFF).has_value());
}

TEST(BgraImage, OriginPacksSignedHalves) {
    BgraImage image;
    image.x = -5;
    image.y = 1920;
    // -5 sits in the low half as 0xFFFFFFFB, and 1920 in the high half.
    EXPECT_EQ(image.packed_origin(), (std::uint64_t{1920} << 32) | 0xFFFFFFFBu);
    BgraImage other;
    other.set_packed_origin(image.packed_origin());
    EXPECT_EQ(other.x, -5);
    EXPECT_EQ(other.y, 1920);
}

}  // namespace
}  // namespace qv
