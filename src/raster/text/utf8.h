#pragma once

#include <string>
#include <string_view>

#include "core/text/utf8.h"

namespace qv {

// UTF-8 as the shaper takes it. The shaper stops at a NUL and refuses text that is not
// well-formed, so such characters reach it as U+FFFD.

// Whether the text can go to the shaper as it is: valid UTF-8 without NUL characters.
bool shapes_as_is(std::string_view text);
// Whether a character reaches the shaper as U+FFFD: an invalid byte or a NUL.
bool replaced_for_shaping(Utf8Char c);
// The text with every invalid byte and every NUL replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

}  // namespace qv
