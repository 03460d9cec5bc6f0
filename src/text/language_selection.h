#pragma once

#include <cstdint>
#include <string_view>

#include "core/language.h"

namespace qv {

// The settings byte of a language code: 0..14 for one of the fifteen codes (surrounding
// white space and the case of A-Z ignored), else language_automatic (255) — "auto" and
// the empty text included.
std::uint8_t parse_language_code(std::string_view text);

// The language in force: `setting` itself unless it is language_automatic, which
// follows the locale (as "zh_TW.UTF-8"); English when the locale names no language of
// the table.
Language language_from_locale(std::uint8_t setting, std::string_view locale);

}  // namespace qv
