/*
 * Checks that Latin-1 bytes above 0x7F become two-byte UTF-8 sequences, that ASCII and the empty
 * string pass through unchanged, and that the converted high bytes form valid UTF-8.
 */
#include "linux/clipboard/text_encoding.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TextEncoding, Latin1BecomesUtf8) {
    EXPECT_EQ(latin1_to_utf8("caf\xe9 \xff\xa0!"), "caf\xc3\xa9 \xc3\xbf\xc2\xa0!");
    EXPECT_EQ(latin1_to_utf8(""), "");
    EXPECT_EQ(first_invalid_utf8(latin1_to_utf8("\x80\x81\xfe")), std::nullopt);
}

}  // namespace
}  // namespace qv
