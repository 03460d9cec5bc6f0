#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"

namespace qv {

// The PNG offered for an image payload of `width` × `height` pixels. Takes the whole
// payload (header and R, G, B, A pixels, already checked) and turns its bytes into the
// image to encode in place, so a screenshot is never held twice.
Result<std::vector<std::uint8_t>> encode_clipboard_png(std::uint32_t width, std::uint32_t height,
                                                       std::vector<std::uint8_t> payload);

}  // namespace qv
