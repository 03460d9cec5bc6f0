#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The decimal number forms of the program's files. Each reader takes the whole text of a
// value and accepts exactly its grammar: never locale-dependent forms, blanks, hexadecimal
// or words like "inf".

// Optional '+', then one or more ASCII digits; leading zeros allowed; nothing beyond the
// type's range.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);
// One or more ASCII digits, leading zeros allowed, no sign; nothing beyond the type's range.
std::optional<std::uint32_t> parse_digits_u32(std::string_view text);
std::optional<std::uint64_t> parse_digits_u64(std::string_view text);
// The value as it is written: ASCII digits, no sign, no leading zero except in "0".
std::optional<std::uint32_t> parse_canonical_u32(std::string_view text);
// The frame-png byte count of the container: the unsigned 64-bit form above.
inline std::optional<std::uint64_t> parse_decimal_size(std::string_view text) { return parse_u64(text); }
// Optional '+' or '-', then one or more ASCII digits, within 32 bits.
std::optional<std::int32_t> parse_i32(std::string_view text);

// Optional sign, digits with an optional fraction (digits on at least one side of the
// '.'), an optional exponent; converted to the nearest double, which must be finite. A
// value too small for a double reads as zero of its sign; one too large is refused.
std::optional<double> parse_finite_f64(std::string_view text);

// The shortest digits that read back to exactly `value`, in positional notation: "3",
// "0.1", "-0", "-2.25", "0.0000001". `value` must be finite.
void append_f64(std::string& out, double value);
// Appends the numbers as append_f64 writes them, `separator` between each two.
void append_f64_joined(std::string& out, std::initializer_list<double> values, char separator);
void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);

// A switch is exactly "0" or "1".
std::optional<bool> parse_switch(std::string_view text);
void append_switch(std::string& out, bool value);

}  // namespace qv
