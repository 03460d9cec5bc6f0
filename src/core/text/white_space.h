#pragma once

#include <string_view>

namespace qv {

// The Unicode White_Space property. The set is small and has not changed since Unicode 6.3,
// so a table here serves where the Unicode library may not be used.
bool is_white_space(char32_t c);

// `text` without the White_Space characters at its start or its end. Bytes that are not
// well-formed UTF-8 are never white space: trimming stops at them.
std::string_view trim_leading_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace qv
