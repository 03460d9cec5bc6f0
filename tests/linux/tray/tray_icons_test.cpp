/*
 * Checks tray icon decoding. decode_tray_icon turns an 8- or 16-bit RGBA PNG into an IconPixmap
 * with bytes ordered alpha, red, green, blue, and refuses other colour types. next_tray_icon walks
 * a list of encoded pictures from a position and skips the ones that fail. build_tray_icons keeps
 * every picture that decodes, and its no-argument form yields the built-in 32 and 48 pixel icons.
 */
#include <png.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/png_writer_for_tests.h"
#include "linux/tray/tray_icon_pictures.h"
#include "linux/tray/tray_icons.h"

namespace qv {
namespace {

// A 2 x 1 picture: an opaque pixel (r 0x11, g 0x22, b 0x33) and a half transparent one.
std::vector<std::uint8_t> two_pixels(int colour_type, int depth) {
    test::PngLayout layout{.width = 2, .height = 1, .colour_type = colour_type, .bit_depth = depth};
    // The 16-bit rows store each sample as two big-endian bytes with the same high byte as the
    // 8-bit case, so both must decode to the same ARGB bytes.
    if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA && depth == 8) {
        layout.rows = {{0x11, 0x22, 0x33, 0xff, 0x44, 0x55, 0x66, 0x80}};
    } else if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA) {
        layout.rows = {{0x11, 0, 0x22, 0, 0x33, 0, 0xff, 0xff, 0x44, 0, 0x55, 0, 0x66, 0, 0x80, 0}};
    } else {
        layout.rows = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
    }
    return test::write_png(layout);
}

TEST(TrayIcons, BuiltInPicturesDecodeToArgbInNetworkOrder) {
    std::vector<IconPixmap> icons = build_tray_icons();
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].width, 32);
    EXPECT_EQ(icons[0].height, 32);
    // Four bytes per pixel: 32 x 32 x 4 = 4096 and 48 x 48 x 4 = 9216.
    EXPECT_EQ(icons[0].argb.size(), 4096u);
    EXPECT_EQ(icons[1].width, 48);
    EXPECT_EQ(icons[1].argb.size(), 9216u);
    for (const IconPixmap& icon : icons) {
        // The rounded corner is fully transparent; the centre column's top edge is the blue face.
        EXPECT_EQ(std::vector<std::uint8_t>(icon.argb.begin(), icon.argb.begin() + 4),
                  (std::vector<std::uint8_t>{0, 0, 0, 0}));
        // Byte offset of the top row's middle pixel; its first byte is alpha, then red, green and
        // blue.
        const std::size_t top_middle = static_cast<std::size_t>(icon.width / 2) * 4;
        EXPECT_EQ(icon.argb[top_middle], 0xff);
        EXPECT_LT(icon.argb[top_middle + 1], 0x40);  // red
        EXPECT_GT(icon.argb[top_middle + 3], 0xe0);  // blue
    }
}

TEST(TrayIcons, PixelsBecomeAlphaRedGreenBlue) {
    const struct {
        int colour_type, depth;
    } accepted[] = {{PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16}};
    for (auto c : accepted) {
        auto icon = decode_tray_icon(two_pixels(c.colour_type, c.depth));
        ASSERT_TRUE(icon.has_value()) << c.depth << ": " << icon.error().display();
        EXPECT_EQ(icon->argb, (std::vector<std::uint8_t>{0xff, 0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66}));
    }
}

TEST(TrayIcons, UnusablePicturesAreSkipped) {
    const std::vector<std::uint8_t> rgb = two_pixels(PNG_COLOR_TYPE_RGB, 8);
    auto refused = decode_tray_icon(rgb);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "icon PNG must be RGBA");

    const std::vector<std::uint8_t> good = two_pixels(PNG_COLOR_TYPE_RGB_ALPHA, 8);
    // The first half of a valid file, so decoding hits truncated data.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const std::vector<std::uint8_t> junk = {1, 2, 3};
    const std::span<const std::uint8_t> pictures[] = {rgb, cut, good, junk};
    std::size_t position = 0;
    auto first = next_tray_icon(pictures, &position);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 2);
    // The RGB picture and the truncated one are skipped, so the first icon is entry 2, and
    // position ends just past it at 3.
    EXPECT_EQ(position, 3u);
    // Only junk is left. It fails, position reaches the end, and no icon is returned.
    EXPECT_FALSE(next_tray_icon(pictures, &position).has_value());
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(build_tray_icons(pictures).size(), 1u);
    EXPECT_TRUE(build_tray_icons(std::span<const std::span<const std::uint8_t>>{}).empty());
}

}  // namespace
}  // namespace qv
