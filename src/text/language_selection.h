#pragma once

#include <cstdint>
#include <string_view>

#include "core/language.h"

namespace qv {

// The language in force: `setting` itself unless it is language_automatic, which
// follows the locale (as "zh_TW.UTF-8"); English when the locale names no language of
// the table.
Language language_from_locale(std::uint8_t setting, std::string_view locale);

}  // namespace qv
