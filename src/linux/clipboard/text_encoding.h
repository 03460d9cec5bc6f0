#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
// Clipboard text is checked with the program's one UTF-8 validator, first_invalid_utf8.
#include "core/text/utf8.h"

namespace qv {

// The error for text that is not UTF-8, naming the first bad byte.
Error invalid_utf8_error(std::size_t index);

// ISO 8859-1 bytes (the X11 STRING form) as UTF-8: every byte is its own code point.
std::string latin1_to_utf8(std::string_view latin1);

}  // namespace qv
