/*
 * Reads and writes the scalar value forms of the settings file: decimal numbers in strict,
 * canonical or plus-tolerant spellings, 0/1 switches, six-digit colours, and a strict UTF-8 check.
 * Each reader returns nullopt unless the whole text is one value of its form. The append helpers
 * write the canonical form, so what they write is accepted by parse_canonical_u32, parse_switch
 * and parse_hex_color.
 */
#include "core/settings/settings_grammar.h"

#include <charconv>

namespace qv::settings_grammar {

namespace {

bool all_digits(std::string_view text) {
    // An empty text is refused here, so every caller refuses "" without a check of its own.
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// from_chars alone would accept a prefix of the text; the callers have already checked
// that every character is a digit, so here only the range can fail.
std::optional<std::uint32_t> digits_value(std::string_view digits) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::uint32_t> parse_canonical_u32(std::string_view text) {
    // The digit check runs first, then the zero test: "0" passes, while "00" and "042" are
    // refused.
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    return digits_value(text);
}

std::optional<std::uint32_t> parse_lenient_u32(std::string_view text) {
    // Only one plus is removed. "+12" gives 12, while "+" and "++1" leave text that
    // parse_digits_u32 refuses.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_digits_u32(text);
}

std::optional<std::uint32_t> parse_digits_u32(std::string_view text) {
    if (!all_digits(text)) return std::nullopt;
    return digits_value(text);
}

std::optional<std::uint8_t> parse_switch(std::string_view text) {
    if (text == "0") return 0;
    if (text == "1") return 1;
    return std::nullopt;
}

std::optional<Rgb> parse_hex_color(std::string_view text) {
    // The length test keeps the three digit pairs read below inside the text. For example,
    // "0a10Ff" gives {10, 16, 255}.
    if (text.size() != 6) return std::nullopt;
    std::uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        int high = hex_digit(text[2 * i]);
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

void append_decimal(std::string& out, std::uint32_t value) {
    char buffer[16];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;  // ten digits always fit
    out.append(buffer, end);
}

void append_hex_color(std::string& out, Rgb color) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::uint8_t byte : {color.r, color.g, color.b}) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
}

// Any non-zero byte is written as '1', so a stored value other than 0 or 1 comes back as 1 on the
// next read.
void append_switch(std::string& out, std::uint8_t value) { out += value != 0 ? '1' : '0'; }

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        // ASCII bytes stand alone; every other byte must start a multi-byte sequence.
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t min;
        std::uint32_t code;
        // Lead bytes C0 and C1 could only begin overlong two-byte forms, and 80..BF are
        // continuation bytes. Both fall to the refusal below, as do F5..FF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, min = 0x80, code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, min = 0x800, code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before any continuation byte is
        // read.
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // The min test rejects overlong three- and four-byte forms: E0 80 80 decodes to 0, which
        // is below 0x800. The upper bound catches F4 leads above U+10FFFF, and ED A0 80 decodes to
        // the surrogate 0xD800.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

}  // namespace qv::settings_grammar
