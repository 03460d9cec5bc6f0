/*
 * Converts between hexadecimal text and numbers, byte strings and colours. The readers accept
 * either letter case and return nullopt for any foreign character or wrong length. The writers
 * emit lower-case digits, so parse_hex_rgb reads back what append_hex_rgb writes.
 */
#include "core/text/hex.h"

#include <charconv>

namespace qv {

namespace {

constexpr char lower_hex_digits[] = "0123456789abcdef";

}  // namespace

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::uint16_t> parse_hex_u16(std::string_view text) {
    // At most four digits keep value * 16 + digit within 16 bits, so the cast below never drops a
    // digit.
    if (text.empty() || text.size() > 4) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : text) {
        const int digit = hex_digit_value(c);
        if (digit < 0) return std::nullopt;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

void append_hex(std::string& out, std::uint32_t value) {
    char buffer[8];
    // Eight characters hold the largest 32-bit value, ffffffff.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    out.append(buffer, result.ptr);
}

std::optional<std::string> decode_hex_bytes(std::string_view text) {
    // An odd count is refused as a whole; an empty text gives an empty string.
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.resize(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_digit_value(text[2 * i]);
        const int low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

void append_hex_bytes(std::string& out, std::string_view bytes) {
    std::size_t at = out.size();
    // The output is sized once and then filled by index, two digits per byte, high nibble first.
    out.resize(at + 2 * bytes.size());
    for (unsigned char byte : bytes) {
        out[at++] = lower_hex_digits[byte >> 4];
        out[at++] = lower_hex_digits[byte & 15];
    }
}

std::optional<Rgb> parse_hex_rgb(std::string_view text) {
    // Checking for six digits first means decode_hex_bytes yields exactly three bytes, so the
    // indexes below stay in range.
    if (text.size() != 6) return std::nullopt;
    const std::optional<std::string> bytes = decode_hex_bytes(text);
    if (!bytes) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>((*bytes)[0]), static_cast<std::uint8_t>((*bytes)[1]),
               static_cast<std::uint8_t>((*bytes)[2])};
}

void append_hex_rgb(std::string& out, Rgb color) {
    const char bytes[3] = {static_cast<char>(color.r), static_cast<char>(color.g), static_cast<char>(color.b)};
    append_hex_bytes(out, std::string_view(bytes, 3));
}

}  // namespace qv
