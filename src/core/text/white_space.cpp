#include "core/text/white_space.h"

#include <cstdint>

#include "core/text/utf8.h"

namespace qv {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_leading_white_space(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char c = decode_utf8(text, 0);
        if (c.invalid() || !is_white_space(c.code)) break;
        text.remove_prefix(c.length);
    }
    return text;
}

std::string_view trim_trailing_white_space(std::string_view text) {
    // White space is at most three bytes long: step back over up to two continuation bytes
    // and see whether a white space character ends exactly at the end.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 3 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        const Utf8Char c = decode_utf8(text, start);
        if (c.invalid() || start + c.length != text.size() || !is_white_space(c.code)) break;
        text.remove_suffix(c.length);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    return trim_trailing_white_space(trim_leading_white_space(text));
}

}  // namespace qv
