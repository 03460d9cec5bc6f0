#include "core/text/white_space.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtEitherEnd) {
    struct Case {
        std::string_view text;
        std::string_view leading_trimmed;
        std::string_view trailing_trimmed;
    };
    const Case cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"x", "x", "x"},
        {" \t\u00a0\u3000\u2028x y \u0085\u205f\n", "x y \u0085\u205f\n", " \t\u00a0\u3000\u2028x y"},
        {"\u1680\u2000\u200a\u202fx\u2029\r\v\f", "x\u2029\r\v\f", "\u1680\u2000\u200a\u202fx"},
        // Neither zero-width space nor the byte-order mark is white space.
        {"\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff"},
        // A White_Space character's last bytes after other text are not one on their own.
        {"\u00e9", "\u00e9", "\u00e9"},
        {"x\x85", "x\x85", "x\x85"},
        {"x\x80\x80", "x\x80\x80", "x\x80\x80"},
        // Bytes that are not UTF-8 stop trimming.
        {" \xff ", "\xff ", " \xff"},
        {"\xe2\x80 ", "\xe2\x80 ", "\xe2\x80"},
        // Three-byte and four-byte characters that end the text but are not white space.
        {" \u4e16", "\u4e16", " \u4e16"},
        {"\U0001f642 ", "\U0001f642 ", "\U0001f642"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(trim_leading_white_space(c.text), c.leading_trimmed);
        EXPECT_EQ(trim_trailing_white_space(c.text), c.trailing_trimmed);
        EXPECT_EQ(trim_white_space(c.text), trim_trailing_white_space(trim_leading_white_space(c.text)));
    }
}

}  // namespace
}  // namespace qv
