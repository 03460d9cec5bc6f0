#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// One decoded character: its code point and how many bytes it takes. A byte that starts no
// well-formed sequence decodes as U+FFFD one byte long, so every byte of any text belongs
// to exactly one character; a real U+FFFD is three bytes long, which tells the two apart.
struct Utf8Char {
    char32_t code;
    std::size_t length;

    bool invalid() const { return code == 0xFFFD && length == 1; }
};

// The character that starts at byte `at`, which must lie inside `text`. Overlong forms,
// surrogates and values past U+10FFFF are not well-formed.
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// The byte index where `text` stops being well-formed UTF-8, or nothing when all of it is.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text); }

// Appends the UTF-8 form of `code`, which must be a Unicode scalar value.
void append_utf8(std::string& out, char32_t code);

}  // namespace qv
