#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qv {

// An interface language. The values are the rows of the message table and the codes
// written in the settings file, so their order never changes.
enum class Language : std::uint8_t {
    English = 0,
    ChineseSimplified = 1,
    Russian = 2,
    Spanish = 3,
    PortugueseBrazil = 4,
    German = 5,
    Japanese = 6,
    French = 7,
    Polish = 8,
    Korean = 9,
    ChineseTraditional = 10,
    Turkish = 11,
    Ukrainian = 12,
    Italian = 13,
    Czech = 14,
};

inline constexpr std::size_t language_count = 15;

// The settings file and the tray's language choice add "automatic" (follow the locale)
// to the fifteen languages; it is resolved before any message lookup.
inline constexpr std::uint8_t language_automatic = 255;

inline constexpr std::array<std::string_view, language_count> language_codes = {
    "en", "zh-Hans", "ru", "es", "pt-BR", "de", "ja", "fr", "pl", "ko", "zh-Hant", "tr", "uk", "it", "cs",
};

constexpr std::string_view language_code(Language language) {
    return language_codes[static_cast<std::size_t>(language)];
}

// The settings file's language value: Unicode White_Space at both ends is ignored, the
// fifteen codes match without regard to ASCII letter case, and anything else (including
// "auto" and the empty text) is `language_automatic`. Never fails.
std::uint8_t parse_language_code(std::string_view text);

// What the settings file stores for a language byte: its code, or "auto" for automatic and
// for any byte that names no language.
std::string_view language_code_text(std::uint8_t language);

}  // namespace qv
