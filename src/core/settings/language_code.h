#pragma once

#include <cstdint>
#include <string_view>

#include "core/language.h"

namespace qv {

// The settings file's language value: white space at both ends (Unicode White_Space) is
// ignored, the fifteen codes match without regard to ASCII letter case, and anything else
// (including "auto" and the empty text) means automatic. Never fails.
std::uint8_t read_language_code(std::string_view text);

// What the settings file stores for a language byte: its code, or "auto" for automatic and
// for any byte that names no language.
std::string_view language_code_text(std::uint8_t language);

}  // namespace qv
