#include "core/quorv/utf8.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Utf8, WellFormedness) {
    struct Case {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"Grüße, 世界, 🙂", true},
        {"\xc3", false},              // lone lead byte
        {"\x80", false},              // stray continuation
        {"\xc0\xaf", false},          // overlong slash
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf0\x9f\x99", false},      // cut short
        {"\xef\xbf\xbf", true},       // U+FFFF
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {std::string_view("a\0b", 3), true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, SkipsLeadingUnicodeWhiteSpace) {
    EXPECT_EQ(skip_leading_white_space(" \t\u00a0\u3000\u2028x y"), "x y");
    EXPECT_EQ(skip_leading_white_space("\u200bx"), "\u200bx");  // zero-width space is not white space
    EXPECT_EQ(skip_leading_white_space("   "), "");
}

}  // namespace
}  // namespace qv
