/*
 * Tests the clipboard payload format in both directions. The builders produce a kind byte followed
 * either by a little-endian width and height and RGBA pixels, or by the text bytes.
 * parse_clipboard_payload turns such bytes back into an ImagePayload or TextPayload variant, or
 * into an error whose display text is checked. A round-trip test builds and then parses, and a
 * table covers truncation, length mismatch, overflow, unknown kinds and invalid UTF-8.
 */
#include "linux/clipboard/clipboard_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/clipboard/clipboard_test_support.h"

namespace qv {
namespace {

using test::bytes_of;

using test::image_header;

// Appends count filler bytes after a header, so a case can be a given number of bytes off the
// announced pixel size.
std::vector<std::uint8_t> with_pixel_bytes(std::vector<std::uint8_t> header, std::size_t count) {
    header.resize(header.size() + count, 0x7f);
    return header;
}

TEST(ClipboardPayload, ImagePayloadSwapsToRgbaAndForcesOpaque) {
    BgraImage image;
    image.width = 2;
    image.height = 1;
    // Blue, green, red, alpha: alpha values other than 255 must not reach the payload.
    image.pixels = {0x01, 0x02, 0x03, 0x00, 0x0a, 0x0b, 0x0c, 0x80};
    auto payload = build_image_payload(image);
    ASSERT_TRUE(payload);
    std::vector<std::uint8_t> expected = image_header(2, 1);
    // In each pixel the first and third bytes swap (BGRA to RGBA), and alpha becomes 0xff whatever
    // it was.
    expected.insert(expected.end(), {0x03, 0x02, 0x01, 0xff, 0x0c, 0x0b, 0x0a, 0xff});
    EXPECT_EQ(*payload, expected);
}

TEST(ClipboardPayload, ImagePayloadDropsATrailingPartialPixelButKeepsTheSize) {
    BgraImage image;
    image.width = 7;
    image.height = 3;
    // Six bytes hold one full pixel and two stray bytes. Only the full pixel is converted, while
    // the header still announces 7 by 3.
    image.pixels = {1, 2, 3, 4, 5, 6};
    auto payload = build_image_payload(image);
    ASSERT_TRUE(payload);
    std::vector<std::uint8_t> expected = image_header(7, 3);
    expected.insert(expected.end(), {3, 2, 1, 255});
    EXPECT_EQ(*payload, expected);
}

TEST(ClipboardPayload, TextPayloadIsTheKindByteAndTheBytes) {
    EXPECT_EQ(build_text_payload("abc").value(), (std::vector<std::uint8_t>{0x54, 0x61, 0x62, 0x63}));
    EXPECT_EQ(build_text_payload("").value(), (std::vector<std::uint8_t>{0x54}));
}

TEST(ClipboardPayload, BuiltPayloadsParseBack) {
    BgraImage image = test::noise_image(5, 4, 7);
    auto payload = build_image_payload(image);
    ASSERT_TRUE(payload);
    auto parsed = parse_clipboard_payload(*payload);
    ASSERT_TRUE(parsed) << parsed.error().display();
    const auto& view = std::get<ImagePayload>(*parsed);
    EXPECT_EQ(view.width, 5u);
    EXPECT_EQ(view.height, 4u);
    ASSERT_EQ(view.rgba.size(), image.pixels.size());
    // Only the swapped channels are compared: payload red against source byte 2, and payload blue
    // against source byte 0.
    for (std::size_t i = 0; i < view.rgba.size(); i += 4) {
        EXPECT_EQ(view.rgba[i], image.pixels[i + 2]);
        EXPECT_EQ(view.rgba[i + 2], image.pixels[i]);
    }

    auto text = build_text_payload("grüße");
    auto parsed_text = parse_clipboard_payload(*text);
    ASSERT_TRUE(parsed_text);
    EXPECT_EQ(std::get<TextPayload>(*parsed_text).utf8, "grüße");
}

struct BadPayload {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;
};

TEST(ClipboardPayload, HostilePayloadsGiveTheirErrors) {
    const std::vector<BadPayload> cases = {
        {"nothing", {}, "empty clipboard payload"},
        {"kind byte alone", {0x49}, "short image payload"},
        {"header cut short", {0x49, 1, 0, 0, 0, 1, 0, 0}, "short image payload"},
        {"one pixel byte short", with_pixel_bytes(image_header(2, 2), 15), "image payload length"},
        {"one pixel byte long", with_pixel_bytes(image_header(2, 2), 17), "image payload length"},
        {"size overflows 64 bits", with_pixel_bytes(image_header(0x80000000u, 0x80000000u), 16),
         "image payload length"},
        {"largest size", with_pixel_bytes(image_header(0xffffffffu, 0xffffffffu), 0), "image payload length"},
        {"lower-case i", {0x69, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown clipboard payload"},
        {"zero kind", {0x00}, "unknown clipboard payload"},
        {"text with a bad byte", bytes_of("Tab\xff"), "invalid UTF-8 in clipboard text at byte 2"},
        {"text cut inside a character", bytes_of("T\xc3"), "invalid UTF-8 in clipboard text at byte 0"},
    };
    for (const BadPayload& c : cases) {
        auto parsed = parse_clipboard_payload(c.bytes);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().display(), c.error) << c.name;
    }
}

TEST(ClipboardPayload, EdgePayloadsThatAreAccepted) {
    auto empty_text = parse_clipboard_payload(std::vector<std::uint8_t>{0x54});
    ASSERT_TRUE(empty_text);
    EXPECT_EQ(std::get<TextPayload>(*empty_text).utf8, "");

    // The length test passes for an empty image; refusing it is the clipboard side's call.
    auto empty_image = parse_clipboard_payload(image_header(0, 0));
    ASSERT_TRUE(empty_image);
    EXPECT_EQ(std::get<ImagePayload>(*empty_image).rgba.size(), 0u);

    // 2^31 wide by 0 high needs 0 pixel bytes, so an empty body is accepted despite the huge
    // width.
    auto wide_empty = parse_clipboard_payload(image_header(0x80000000u, 0));
    ASSERT_TRUE(wide_empty);
}

}  // namespace
}  // namespace qv
