/*
 * Checks the hex helpers. parse_hex_u16 reads one to four digits of either case and nothing else,
 * and append_hex writes lower case with no leading zeros. Byte strings round-trip through
 * append_hex_bytes and decode_hex_bytes at two digits per byte, and parse_hex_rgb and
 * append_hex_rgb handle exactly six digits.
 */
#include "core/text/hex.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Hex, DigitsOfEitherCaseAreReadAndLowerCaseWritten) {
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> value;
    };
    // A five-digit value past 0xFFFF, the empty string, a sign, a 0x prefix and a leading space
    // each give nullopt rather than a partial value.
    const Case cases[] = {
        {"0", 0},
        {"f", 15},
        {"F", 15},
        {"10", 16},
        {"ffff", 0xFFFF},
        {"FfFf", 0xFFFF},
        {"0041", 0x41},
        {"", std::nullopt},
        {"10000", std::nullopt},
        {"g", std::nullopt},
        {"+1", std::nullopt},
        {"0x1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hex_u16(c.text), c.value) << testing::PrintToString(c.text);

    std::string out;
    for (std::uint32_t value : {0u, 0x7Fu, 0xD83Du, 0x10FFFFu, 0xFFFFFFFFu}) {
        append_hex(out, value);
        out += ' ';
    }
    EXPECT_EQ(out, "0 7f d83d 10ffff ffffffff ");
}

TEST(Hex, BytesRoundTrip) {
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    std::string digits;
    append_hex_bytes(digits, all_bytes);
    // Two digits per byte: 256 bytes give 512 characters, with byte 0 written as 00 and byte 255
    // as ff.
    ASSERT_EQ(digits.size(), 512u);
    EXPECT_EQ(digits.substr(0, 8), "00010203");
    EXPECT_EQ(digits.substr(504), "fcfdfeff");
    EXPECT_EQ(decode_hex_bytes(digits), all_bytes);

    EXPECT_EQ(decode_hex_bytes(""), "");
    EXPECT_EQ(decode_hex_bytes("C3A9"), "\xc3\xa9");
    // Odd lengths such as "a" and "abc", non-hex characters, a trailing space and a sign all give
    // nullopt rather than the bytes decoded so far.
    for (const char* bad : {"a", "abc", "zz", "0g", "a ", "-1"}) EXPECT_EQ(decode_hex_bytes(bad), std::nullopt) << bad;
}

TEST(Hex, Colours) {
    EXPECT_EQ(parse_hex_rgb("ed4F5c"), (Rgb{0xed, 0x4f, 0x5c}));
    EXPECT_EQ(parse_hex_rgb("000000"), (Rgb{0, 0, 0}));
    // Exactly six digits are accepted; a leading # or a length of five or seven fails.
    for (const char* bad : {"", "ed4f5", "ed4f5c0", "#ed4f5c", "ed4f5g", " d4f5c"})
        EXPECT_EQ(parse_hex_rgb(bad), std::nullopt) << bad;
    std::string out;
    append_hex_rgb(out, Rgb{0x40, 0x9C, 0xFF});
    EXPECT_EQ(out, "409cff");
}

}  // namespace
}  // namespace qv
