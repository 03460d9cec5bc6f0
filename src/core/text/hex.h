#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/scene_object.h"

namespace qv {

// Hexadecimal as the program's files write it: digits of either case are read, lower-case
// ones are written; no "0x", sign or blank is ever part of the grammar.

// The value of one hexadecimal digit, or -1 for any other character.
int hex_digit_value(char c);

// One to four hexadecimal digits.
std::optional<std::uint16_t> parse_hex_u16(std::string_view text);
// The fewest digits that spell `value`: "0", "7f", "10ffff".
void append_hex(std::string& out, std::uint32_t value);

// The bytes of an even-length run of hexadecimal digits, two digits a byte.
std::optional<std::string> decode_hex_bytes(std::string_view text);
void append_hex_bytes(std::string& out, std::string_view bytes);

// A colour as six hexadecimal digits, red first.
std::optional<Rgb> parse_hex_rgb(std::string_view text);
void append_hex_rgb(std::string& out, Rgb color);

}  // namespace qv
