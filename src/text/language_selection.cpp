/*
 * Turns the stored language setting and a locale string into the Language in force. An explicit
 * setting wins outright; only language_automatic reads the locale, whose code set and modifier are
 * cut off before its first subtag is taken. A two-letter first subtag is looked up in a fixed
 * table, except "zh", whose later script or region subtags choose between Simplified and
 * Traditional Chinese. Anything unmatched gives English.
 */
#include "text/language_selection.h"

#include <algorithm>
#include <string>

#include "core/text/ascii.h"

namespace qv {
namespace {

// Both "_" and "-" end a subtag, so "zh_TW" and "zh-TW" are read alike.
bool is_subtag_separator(char c) { return c == '_' || c == '-'; }

Language language_of_two_letters(std::string_view subtag) {
    struct Pair {
        std::string_view subtag;
        Language language;
    };
    // A linear search over twelve rows; "en" and any unlisted code fall through to English.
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
    // Bare "zh" names no script or region, so it takes the Simplified default.
    if (rest.empty()) return Language::ChineseSimplified;
    enum class Script { None, Simplified, Traditional } script = Script::None;
    bool has_region = false;
    std::string region;
    while (!rest.empty()) {
        // Each turn starts at a separator: the one language_from_locale stopped at, or the one the
        // inner loop below stopped at.
        rest.remove_prefix(1);  // the separator
        std::size_t end = 0;
        while (end < rest.size() && !is_subtag_separator(rest[end])) ++end;
        const std::string_view subtag = rest.substr(0, end);
        rest.remove_prefix(end);
        // Script subtags are matched without regard to case and win over any region; when several
        // appear, the last one seen counts.
        if (equal_ignoring_ascii_case(subtag, "hans")) {
            script = Script::Simplified;
        } else if (equal_ignoring_ascii_case(subtag, "hant")) {
            script = Script::Traditional;
        } else if (!has_region) {
            has_region = true;
            for (char c : subtag) region += ascii_upper(c);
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
    // With no script, "zh_TW" gives Traditional while "zh_SG" or "zh_CN" gives Simplified.
    if (region == "TW" || region == "HK" || region == "MO") return Language::ChineseTraditional;
    return Language::ChineseSimplified;
}

}  // namespace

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
    // An empty locale, "C", "POSIX" or a three-letter code such as "fil" fails this size check.
    if (subtag.size() != 2) return Language::English;
    const std::string lower{ascii_lower(subtag[0]), ascii_lower(subtag[1])};
    // The rest starts at the separator or is empty, as chinese_variant expects.
    if (lower == "zh") return chinese_variant(locale.substr(end));
    return language_of_two_letters(lower);
}

}  // namespace qv
