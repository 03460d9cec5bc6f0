#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// One decoded character: its code point (U+FFFD for a byte that starts no valid sequence)
// and how many bytes it takes. Invalid bytes count one byte each, so every byte of any text
// belongs to exactly one character.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

Utf8Char decode_utf8(std::string_view text, std::size_t at);

// Unicode White_Space.
bool is_white_space(char32_t c);

// The text without its trailing White_Space characters.
std::string_view trim_end(std::string_view text);

// The text with every invalid byte replaced by U+FFFD; the text itself when it is valid.
bool valid_utf8(std::string_view text);
std::string sanitize_utf8(std::string_view text);

}  // namespace qv
