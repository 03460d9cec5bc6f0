// The core keeps its own table of White_Space because it may not use ICU; the raster
// module may, so the table is checked against ICU here.
#include <unicode/uchar.h>

#include <gtest/gtest.h>

#include "core/text/white_space.h"

namespace qv {
namespace {

TEST(WhiteSpaceTable, AgreesWithIcuForEveryCodePoint) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(is_white_space(static_cast<char32_t>(c)), static_cast<bool>(u_isUWhiteSpace(c)))
            << "U+" << std::hex << c;
    }
}

}  // namespace
}  // namespace qv
