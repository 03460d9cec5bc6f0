/*
 * Decodes and checks UTF-8 one character at a time: first_invalid_utf8 walks a text through
 * decode_utf8, stepping by each character's length, and append_utf8 encodes a code point as one to
 * four bytes.
 */
#include "core/text/utf8.h"

#include <cstdint>

namespace qv {

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};

    constexpr Utf8Char replaced{0xFFFD, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 up only values past
    // U+10FFFF, so they fall to the one-byte replacement.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return replaced;
    }
    // A sequence cut off by the end of the text is refused as its lead byte alone, so a walker
    // steps on by one.
    if (text.size() - at < length) return replaced;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) return replaced;
        // Each continuation adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms, such as E0 80 80 decoding to 0, below 0x800.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return replaced;
    return {code, length};
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of ASCII are the common case in every text this checks.
        if (static_cast<std::uint8_t>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const Utf8Char c = decode_utf8(text, at);
        // The index is that of the lead byte starting the bad sequence.
        if (c.invalid()) return at;
        at += c.length;
    }
    return std::nullopt;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace qv
