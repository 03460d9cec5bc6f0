/*
 * Checks UTF-8 validation, decoding and encoding. first_invalid_utf8 gives the offset of the first
 * sequence that is not well-formed, rejecting overlong forms, surrogates, values past U+10FFFF and
 * sequences cut short, and is_valid_utf8 must agree with it. decode_utf8 reads one character at a
 * byte offset; on bad input it returns U+FFFD with length 1, so a caller steps over one byte and
 * goes on. The round-trip test sends every scalar value through append_utf8 and back.
 */
#include "core/text/utf8.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Utf8, FirstInvalidByte) {
    struct Case {
        std::string_view text;
        std::optional<std::size_t> bad;
    };
    // The offset reported is where the bad sequence starts, not the offending byte inside it: a
    // sequence cut short after "ok" gives 2.
    const Case cases[] = {
        {"", std::nullopt},
        {"plain ascii", std::nullopt},
        {"Grüße, 世界, 🙂", std::nullopt},
        {std::string_view("a\0b", 3), std::nullopt},  // NUL is a character like any other
        {"\xef\xbf\xbf", std::nullopt},               // U+FFFF
        {"\xef\xbf\xbd", std::nullopt},               // U+FFFD itself
        {"\xf4\x8f\xbf\xbf", std::nullopt},           // U+10FFFF
        {"\xc3", 0},                                  // lone lead byte
        {"a\x80", 1},                                 // stray continuation
        {"\xc0\xaf", 0},                              // overlong slash
        {"ab\xc0\x80", 2},                            // overlong NUL
        {"\xc1\xbf", 0},                              // overlong two bytes
        {"\xe0\x80\xaf", 0},                          // overlong three bytes
        {"\xe0\x9f\xbf", 0},                          // overlong, highest
        {"\xf0\x8f\xbf\xbf", 0},                      // overlong four bytes
        {"x\xed\xa0\x80", 1},                         // surrogate
        {"\xed\xbf\xbf", 0},                          // surrogate, highest
        {"\xf4\x90\x80\x80", 0},                      // past U+10FFFF
        {"\xf5\x80\x80\x80", 0},
        {"ok\xe6\x97", 2},    // cut short
        {"\xf0\x9f\x99", 0},  // cut short, four bytes
        {"\xe6\x41\x41", 0},  // bad continuation
        {"\xe6\x97\xa5\xff", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_invalid_utf8(c.text), c.bad) << testing::PrintToString(c.text);
        EXPECT_EQ(is_valid_utf8(c.text), !c.bad) << testing::PrintToString(c.text);
    }
}

TEST(Utf8, DecodesEachCharacterAndReplacesEachBadByte) {
    const std::string_view text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\xff\xe6\x97\xef\xbf\xbd";
    struct Expected {
        char32_t code;
        std::size_t length;
        bool invalid;
    };
    // The real U+FFFD at the end decodes with length 3 and invalid() false, so invalid() tells
    // replaced bytes apart from a genuine replacement character. The truncated sequence before it
    // yields two separate one-byte replacements.
    const Expected expected[] = {
        {U'a', 1, false},  {U'é', 2, false},  {U'€', 3, false},  {U'🙂', 4, false},
        {0xFFFD, 1, true}, {0xFFFD, 1, true}, {0xFFFD, 1, true}, {0xFFFD, 3, false},
    };
    std::size_t at = 0;
    for (const Expected& e : expected) {
        ASSERT_LT(at, text.size());
        const Utf8Char c = decode_utf8(text, at);
        EXPECT_EQ(c.code, e.code) << "at byte " << at;
        EXPECT_EQ(c.length, e.length) << "at byte " << at;
        EXPECT_EQ(c.invalid(), e.invalid) << "at byte " << at;
        at += c.length;
    }
    // The lengths must add up to the whole text, so no byte was skipped or read twice.
    EXPECT_EQ(at, text.size());
}

TEST(Utf8, EveryScalarValueRoundTripsAndSurrogatesDoNot) {
    std::string encoded;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        encoded.clear();
        append_utf8(encoded, code);
        // Length boundaries: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
        // four; for example, 0x7FF takes two bytes and 0x800 takes three.
        const std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        ASSERT_EQ(encoded.size(), length) << std::hex << static_cast<std::uint32_t>(code);
        const Utf8Char c = decode_utf8(encoded, 0);
        ASSERT_EQ(c.code, code);
        ASSERT_EQ(c.length, length);
        ASSERT_TRUE(is_valid_utf8(encoded));
    }
    // The bytes a surrogate would take are never well-formed.
    for (char32_t code = 0xD800; code <= 0xDFFF; ++code) {
        // Builds the bytes the ordinary three-byte pattern would give each surrogate; for example,
        // 0xD800 gives ED A0 80. Every one of them must be rejected at offset 0.
        const char bytes[] = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (code & 0x3F))};
        ASSERT_EQ(first_invalid_utf8(std::string_view(bytes, 3)), 0u) << std::hex << static_cast<std::uint32_t>(code);
    }
}

}  // namespace
}  // namespace qv
