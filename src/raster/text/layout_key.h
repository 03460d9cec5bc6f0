#pragma once

#include <cstdint>
#include <string_view>

#include "raster/text/text_style.h"

namespace qv {

// The layout cache's index for a text: SipHash-1-3 (keys 0) of the style byte, the size's
// four little-endian bytes, the text's bytes and a final 0xFF byte. Only an index: a hit
// also compares style, size and text.
std::uint64_t layout_key(TextStyle style, float size, std::string_view text);

}  // namespace qv
