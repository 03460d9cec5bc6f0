#pragma once

// The small value grammars shared by the lines of the settings file. Each reader takes the
// whole text of a value and says whether it is exactly one value of its form; none of them
// trims, skips or depends on the locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/scene_object.h"

namespace qv::settings_grammar {

// The value written in decimal: ASCII digits only, no sign, and no leading zero except "0".
std::optional<std::uint32_t> parse_canonical_u32(std::string_view text);

// An optional leading "+" and one or more ASCII digits (leading zeros allowed) that fit in
// 32 bits.
std::optional<std::uint32_t> parse_lenient_u32(std::string_view text);

// One or more ASCII digits (leading zeros allowed) that fit in 32 bits.
std::optional<std::uint32_t> parse_digits_u32(std::string_view text);

// Exactly "0" or "1".
std::optional<std::uint8_t> parse_switch(std::string_view text);

// Exactly six hexadecimal digits of either letter case, red first.
std::optional<Rgb> parse_hex_color(std::string_view text);

void append_decimal(std::string& out, std::uint32_t value);
// Six lower-case hexadecimal digits, red first.
void append_hex_color(std::string& out, Rgb color);
void append_switch(std::string& out, std::uint8_t value);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace qv::settings_grammar
