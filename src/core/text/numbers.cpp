/*
 * Parses and formats decimal numbers for the program's text files without using the locale:
 * unsigned and signed integers, finite doubles and 0/1 switches. Every parser takes the whole text
 * as one value and returns nullopt otherwise. parse_digits does the digit and range checks that
 * the integer readers share. Doubles pass a grammar check of their own before conversion, and are
 * written in positional notation from the shortest round-trip digits, so what append_f64 writes
 * for a finite value is accepted by parse_finite_f64.
 */
#include "core/text/numbers.h"

#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "core/text/ascii.h"

namespace qv {

namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

template <class T>
std::optional<T> parse_digits(std::string_view digits) {
    // After this check, from_chars can only fail on a value too large for T, for example
    // "4294967296" for std::uint32_t.
    if (!all_digits(digits)) return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    // One leading plus is dropped. A minus is never accepted, so "-0" is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_digits<T>(text);
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }
std::optional<std::uint32_t> parse_digits_u32(std::string_view text) { return parse_digits<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_digits_u64(std::string_view text) { return parse_digits<std::uint64_t>(text); }

std::optional<std::uint32_t> parse_canonical_u32(std::string_view text) {
    // parse_digits still runs its digit check, so "0" passes while "01" and "" fail.
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    return parse_digits<std::uint32_t>(text);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The magnitude is read as unsigned so that the one extra negative value fits. "-2147483648"
    // gives 2147483648, which is negated through 64 bits to the int32 minimum, while "2147483648"
    // is refused below.
    std::optional<std::uint32_t> magnitude = parse_digits<std::uint32_t>(text);
    if (!magnitude) return std::nullopt;
    if (negative) {
        if (*magnitude > 2147483648u) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude));
    }
    if (*magnitude > 2147483647u) return std::nullopt;
    return static_cast<std::int32_t>(*magnitude);
}

std::optional<double> parse_finite_f64(std::string_view text) {
    std::string_view unsigned_text = text;
    bool negative = false;
    if (!unsigned_text.empty() && (unsigned_text.front() == '+' || unsigned_text.front() == '-')) {
        negative = unsigned_text.front() == '-';
        unsigned_text.remove_prefix(1);
    }

    // Check the grammar ourselves; from_chars would also take "inf", "nan" and hex-free
    // forms we do not want, and stops silently at the first foreign character.
    std::size_t at = 0;
    std::size_t integer_digits = 0;
    while (at < unsigned_text.size() && is_ascii_digit(unsigned_text[at])) ++at, ++integer_digits;
    std::size_t fraction_digits = 0;
    if (at < unsigned_text.size() && unsigned_text[at] == '.') {
        ++at;
        while (at < unsigned_text.size() && is_ascii_digit(unsigned_text[at])) ++at, ++fraction_digits;
    }
    // At least one digit is needed on either side of the point: "5.", ".5" and "5" pass, while
    // ".", "" and "e5" fail.
    if (integer_digits + fraction_digits == 0) return std::nullopt;
    std::size_t mantissa_end = at;
    std::int64_t exponent = 0;
    if (at < unsigned_text.size() && (unsigned_text[at] == 'e' || unsigned_text[at] == 'E')) {
        ++at;
        bool negative_exponent = false;
        if (at < unsigned_text.size() && (unsigned_text[at] == '+' || unsigned_text[at] == '-')) {
            negative_exponent = unsigned_text[at] == '-';
            ++at;
        }
        std::size_t exponent_start = at;
        while (at < unsigned_text.size() && is_ascii_digit(unsigned_text[at])) {
            // Saturating: only the sign of the decimal magnitude matters past this size.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (unsigned_text[at] - '0');
            ++at;
        }
        if (at == exponent_start) return std::nullopt;
        if (negative_exponent) exponent = -exponent;
    }
    // Any trailing character makes the text refused; for example "1e5x" fails here.
    if (at != unsigned_text.size()) return std::nullopt;

    double value = 0.0;
    // The sign was stripped above and is applied afterwards, so from_chars sees only the unsigned
    // grammar that was just checked.
    auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value,
                                        std::chars_format::general);
    if (end != unsigned_text.data() + unsigned_text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double. The decimal magnitude of the first
        // non-zero digit tells which: an underflow is the nearest double, zero.
        std::string_view mantissa = unsigned_text.substr(0, mantissa_end);
        // Counts the digits before the first non-zero one, skipping the point. For "0.001e-400",
        // integer_digits is 1 and first_nonzero is 3, so magnitude is 1-3-1-400 = -403, an
        // underflow that gives zero. "1e400" gives 1-0-1+400 = 400 and is refused.
        std::int64_t first_nonzero = -1;
        std::int64_t position = 0;
        for (char c : mantissa) {
            if (c == '.') continue;
            if (c != '0') {
                first_nonzero = position;
                break;
            }
            ++position;
        }
        // An all-zero mantissa has no magnitude to test and yields zero with the input's sign.
        if (first_nonzero < 0) return negative ? -0.0 : 0.0;
        std::int64_t magnitude = static_cast<std::int64_t>(integer_digits) - first_nonzero - 1 + exponent;
        // A positive magnitude means the value is at least 10, so the out-of-range report is an
        // overflow and the text is refused; otherwise it was an underflow.
        if (magnitude > 0) return std::nullopt;
        return negative ? -0.0 : 0.0;
    }
    if (error != std::errc{}) return std::nullopt;
    // Negating after conversion keeps "-0" as negative zero.
    return negative ? -value : value;
}

void append_f64(std::string& out, double value) {
    // The shortest digits come from the scientific form; laying them out positionally
    // ourselves keeps them shortest for large values too, where the fixed form of
    // to_chars spells out the exact binary value (1e23 would become 99999999999999991611392).
    char buffer[32];
    // The scientific form carries the shortest round-trip digits: 123.45 becomes "1.2345e+02" and
    // 0.00125 becomes "1.25e-03".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (!text.empty() && text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    std::size_t e_at = text.find('e');
    std::string_view mantissa = text.substr(0, e_at);
    int exponent = 0;
    std::string_view exponent_text = text.substr(e_at + 1);
    // to_chars writes a signed exponent; the plus is dropped because from_chars for int accepts
    // only a minus.
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    char digit_buffer[24];  // at most 17 significant digits
    std::size_t digit_count = 0;
    for (char c : mantissa) {
        if (c != '.') digit_buffer[digit_count++] = c;
    }
    std::string_view digits(digit_buffer, digit_count);
    // With a non-negative exponent the digits fill exponent+1 integer places. They are either
    // padded with zeros (1e23 gives "1" and 23 zeros) or split by a point ("12345" with exponent 2
    // gives "123.45").
    if (exponent >= 0) {
        auto integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integer_digits) {
            out += digits;
            out.append(integer_digits - digits.size(), '0');
        } else {
            out += digits.substr(0, integer_digits);
            out += '.';
            out += digits.substr(integer_digits);
        }
    } else {
        // With a negative exponent, exponent -3 puts two zeros after "0." before the digits,
        // giving "0.00125".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
}

void append_u64(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_i64(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::optional<bool> parse_switch(std::string_view text) {
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

void append_switch(std::string& out, bool value) { out += value ? '1' : '0'; }

// Separators go between values, never after the last one: {1, 2.5} with ',' gives "1,2.5", and an
// empty list appends nothing.
void append_f64_joined(std::string& out, std::initializer_list<double> values, char separator) {
    bool first = true;
    for (double value : values) {
        if (!first) out += separator;
        first = false;
        append_f64(out, value);
    }
}

}  // namespace qv
