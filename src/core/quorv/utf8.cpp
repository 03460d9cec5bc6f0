/*
 * Decodes UTF-8 one sequence at a time to validate text and to skip leading Unicode white space.
 * Both public functions walk the text with decode_at, which returns length 0 for any malformed
 * sequence. The validator fails on that 0, and the skipper stops at it.
 */
#include "core/quorv/utf8.h"

#include <cstdint>

namespace qv {

namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;  // 0 when the bytes at the position are not valid UTF-8
};

// The caller must keep `at` below text.size(), since the lead byte is read unchecked.
Decoded decode_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};

    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is malformed.
    if (text.size() - at < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) return {0, 0};
        value = (value << 6) | (next & 0x3F);
    }
    // This rejects overlong forms, such as E0 80 80 decoding to 0 below 0x800. It also rejects F4
    // leads that reach past 0x10FFFF, and the surrogate range.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
    return {value, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of ASCII are the common case in every text this checks.
        if (static_cast<std::uint8_t>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        Decoded decoded = decode_at(text, at);
        if (decoded.length == 0) return false;
        at += decoded.length;
    }
    return true;
}

std::string_view skip_leading_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        Decoded decoded = decode_at(text, at);
        // A malformed byte ends the skip as if it were text, so the rest is returned from there.
        if (decoded.length == 0 || !is_white_space(decoded.code_point)) break;
        at += decoded.length;
    }
    return text.substr(at);
}

}  // namespace qv
