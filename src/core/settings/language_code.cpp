/*
 * Turns the settings file's language text into a language byte and back. Reading trims Unicode
 * white space at both ends, then compares the rest with the language_codes table without regard to
 * ASCII case. The matching index is the byte. Writing maps a byte back to its table entry, or to
 * "auto".
 */
#include "core/settings/language_code.h"

#include <cstddef>

namespace qv {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the White_Space character at the start of `text`, or 0. A malformed sequence
// is never white space.
std::size_t leading_white_space(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    // The sequence length comes from the lead byte alone, and a continuation byte (0x80..0xBF)
    // gives 0.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > text.size()) return 0;
    // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return is_white_space(c) ? length : 0;
}

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    // Each pass tries 1- to 3-byte suffixes and strips one that decodes as exactly one white space
    // character. For a text ending in U+3000 (E3 80 80), the 1- and 2-byte suffixes start with a
    // continuation byte and give 0, while the 3-byte suffix gives 3.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        // White space characters are one to three bytes long.
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (leading_white_space(text.substr(text.size() - n)) == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, so non-ASCII letters must match byte for byte.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::uint8_t read_language_code(std::string_view text) {
    text = trim_white_space(text);
    for (std::size_t i = 0; i < language_codes.size(); ++i) {
        if (equal_ignoring_ascii_case(text, language_codes[i])) return static_cast<std::uint8_t>(i);
    }
    // No match, including an empty text after trimming, gives automatic.
    return language_automatic;
}

std::string_view language_code_text(std::uint8_t language) {
    // Bytes past the table, such as language_automatic, are written as "auto".
    if (language < language_codes.size()) return language_codes[language];
    return "auto";
}

}  // namespace qv
