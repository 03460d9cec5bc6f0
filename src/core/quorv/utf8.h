#pragma once

#include <string_view>

namespace qv {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms,
// no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` without the Unicode White_Space characters at its start. `text` must be valid
// UTF-8.
std::string_view skip_leading_white_space(std::string_view text);

}  // namespace qv
