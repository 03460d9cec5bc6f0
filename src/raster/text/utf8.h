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

// Whether the shaper can take the text as it is: valid UTF-8 without NUL characters (the
// shaper stops at a NUL).
bool valid_utf8(std::string_view text);
// Whether a character reaches the shaper as U+FFFD: an invalid byte or a NUL.
bool replaced_for_shaping(Utf8Char c);
// The text with every invalid byte and every NUL replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace qv
