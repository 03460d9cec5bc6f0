/*
 * Prepares text for the shaper: it checks whether the text can pass unchanged, or rebuilds it with
 * each invalid sequence or NUL swapped for U+FFFD.
 */
#include "raster/text/utf8.h"

namespace qv {

bool shapes_as_is(std::string_view text) { return text.find('\0') == std::string_view::npos && is_valid_utf8(text); }

bool replaced_for_shaping(Utf8Char c) { return c.invalid() || c.code == 0; }

std::string sanitize_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = decode_utf8(text, i);
        // Each replaced character adds three bytes, so the output can outgrow the reserved size.
        if (replaced_for_shaping(c))
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

}  // namespace qv
