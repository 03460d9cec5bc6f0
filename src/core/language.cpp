#include "core/language.h"

#include <algorithm>

#include "core/document/scene_object.h"
#include "core/text/ascii.h"

namespace qv {

std::uint8_t parse_language_code(std::string_view text) {
    // Every code starts with an ASCII letter and no white space character holds one, so
    // when only white space comes before the first letter, the trimmed text starts there.
    const std::size_t length = trimmed_len(text);
    const std::size_t start =
        static_cast<std::size_t>(std::find_if(text.begin(), text.end(), is_ascii_letter) - text.begin());
    if (length == 0 || start + length > text.size()) return language_automatic;
    if (trimmed_len(text.substr(0, start)) != 0) return language_automatic;
    const std::string_view candidate = text.substr(start, length);
    for (std::size_t i = 0; i < language_count; ++i) {
        if (equal_ignoring_ascii_case(candidate, language_codes[i])) return static_cast<std::uint8_t>(i);
    }
    return language_automatic;
}

std::string_view language_code_text(std::uint8_t language) {
    if (language < language_codes.size()) return language_codes[language];
    return "auto";
}

}  // namespace qv
