#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

// The byte index where `text` stops being well-formed UTF-8 (overlong forms, surrogates
// and code points past U+10FFFF are ill-formed), or nothing when all of it is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// The error for text that is not UTF-8, naming the first bad byte.
Error invalid_utf8_error(std::size_t index);

// ISO 8859-1 bytes (the X11 STRING form) as UTF-8: every byte is its own code point.
std::string latin1_to_utf8(std::string_view latin1);

}  // namespace qv
