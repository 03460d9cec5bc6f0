#include "linux/clipboard/text_encoding.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TextEncoding, FirstInvalidUtf8Byte) {
    struct Case {
        std::string_view text;
        std::optional<std::size_t> bad;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"plain ascii", std::nullopt},
        {"gr\xc3\xbc\xc3\x9f"
         "e \xe6\x97\xa5 \xf0\x9f\x99\x82",
         std::nullopt},                      // grüße 日 🙂
        {"\xf4\x8f\xbf\xbf", std::nullopt},  // U+10FFFF
        {"a\x80", 1},                        // lone continuation
        {"ab\xc0\x80", 2},                   // overlong NUL
        {"\xe0\x80\xaf", 0},                 // overlong three bytes
        {"x\xed\xa0\x80", 1},                // surrogate
        {"\xf4\x90\x80\x80", 0},             // past U+10FFFF
        {"\xf5\x80\x80\x80", 0},
        {"ok\xe6\x97", 2},    // cut short
        {"\xe6\x41\x41", 0},  // bad continuation
        {"\xff", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.bad) << testing::PrintToString(c.text);
}

TEST(TextEncoding, Latin1BecomesUtf8) {
    EXPECT_EQ(latin1_to_utf8("caf\xe9 \xff\xa0!"), "caf\xc3\xa9 \xc3\xbf\xc2\xa0!");
    EXPECT_EQ(latin1_to_utf8(""), "");
    EXPECT_EQ(first_invalid_utf8(latin1_to_utf8("\x80\x81\xfe")), std::nullopt);
}

}  // namespace
}  // namespace qv
