/*
 * Builds the error for clipboard text that is not UTF-8, and widens Latin-1 bytes to UTF-8 with
 * one code point per byte.
 */
#include "linux/clipboard/text_encoding.h"

#include <fmt/format.h>

namespace qv {

Error invalid_utf8_error(std::size_t index) {
    return Error::plain(fmt::format("invalid UTF-8 in clipboard text at byte {}", index));
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) append_utf8(out, c);
    return out;
}

}  // namespace qv
