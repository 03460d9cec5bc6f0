#include "text/language_selection.h"

#include <algorithm>
#include <string>

#include "core/document/scene_object.h"

namespace qv {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_subtag_separator(char c) { return c == '_' || c == '-'; }

Language language_of_two_letters(std::string_view subtag) {
    struct Pair {
        std::string_view subtag;
        Language language;
    };
    static constexpr Pair pairs[] = {
        {"ru", Language::Russian},   {"es", Language::Spanish},  {"pt", Language::PortugueseBrazil},
        {"de", Language::German},    {"ja", Language::Japanese}, {"fr", Language::French},
        {"pl", Language::Polish},    {"ko", Language::Korean},   {"tr", Language::Turkish},
        {"uk", Language::Ukrainian}, {"it", Language::Italian},  {"cs", Language::Czech},
    };
    for (const Pair& pair : pairs) {
        if (pair.subtag == subtag) return pair.language;
    }
    return Language::English;
}

// `rest` is what follows "zh" in the locale, starting at a separator or empty.
Language chinese_variant(std::string_view rest) {
    if (rest.empty()) return Language::ChineseSimplified;
    enum class Script { None, Simplified, Traditional } script = Script::None;
    bool has_region = false;
    std::string region;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the separator
        std::size_t end = 0;
        while (end < rest.size() && !is_subtag_separator(rest[end])) ++end;
        const std::string_view subtag = rest.substr(0, end);
        rest.remove_prefix(end);
        if (equal_ignoring_ascii_case(subtag, "hans")) {
            script = Script::Simplified;
        } else if (equal_ignoring_ascii_case(subtag, "hant")) {
            script = Script::Traditional;
        } else if (!has_region) {
            has_region = true;
            for (char c : subtag) region += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    switch (script) {
        case Script::Traditional:
            return Language::ChineseTraditional;
        case Script::Simplified:
            return Language::ChineseSimplified;
        case Script::None:
            break;
    }
    if (region == "TW" || region == "HK" || region == "MO") return Language::ChineseTraditional;
    return Language::ChineseSimplified;
}

}  // namespace

std::uint8_t parse_language_code(std::string_view text) {
    // Every code starts with an ASCII letter and no white space character holds one, so
    // when only white space comes before the first letter, the trimmed text starts there.
    const std::size_t length = trimmed_len(text);
    const std::size_t start =
        static_cast<std::size_t>(std::find_if(text.begin(), text.end(), ascii_letter) - text.begin());
    if (length == 0 || start + length > text.size()) return language_automatic;
    if (trimmed_len(text.substr(0, start)) != 0) return language_automatic;
    const std::string_view candidate = text.substr(start, length);
    for (std::size_t i = 0; i < language_count; ++i) {
        if (equal_ignoring_ascii_case(candidate, language_codes[i])) return static_cast<std::uint8_t>(i);
    }
    return language_automatic;
}

Language language_from_locale(std::uint8_t setting, std::string_view locale) {
    if (setting != language_automatic) {
        // Only a table row can be in force; any other byte is treated as English.
        return setting < language_count ? static_cast<Language>(setting) : Language::English;
    }
    // Code set (".UTF-8") and modifier ("@euro") go.
    locale = locale.substr(0, std::min(locale.find('.'), locale.find('@')));
    std::size_t end = 0;
    while (end < locale.size() && !is_subtag_separator(locale[end])) ++end;
    const std::string_view subtag = locale.substr(0, end);
    if (subtag.size() != 2) return Language::English;
    const std::string lower{ascii_lower(subtag[0]), ascii_lower(subtag[1])};
    if (lower == "zh") return chinese_variant(locale.substr(end));
    return language_of_two_letters(lower);
}

}  // namespace qv
