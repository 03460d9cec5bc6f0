#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// The bytes of a PNG file of `image`: 8-bit RGB (alpha dropped), not interlaced, only
// IHDR, IDAT and IEND. Each row takes the filter whose output has the smallest sum of
// absolute values; the rows are deflated at the fastest level in strips on several threads,
// the strips joined into one zlib stream. The bytes depend on the image only,
// never on the number of threads.
Result<std::vector<std::uint8_t>> encode_png_bgra(const BgraImage& image);

// The same for rows of 4-byte B, G, R, X pixels held elsewhere (an X server's reply): the
// fourth byte is never read, so it need not be 255.
Result<std::vector<std::uint8_t>> encode_png_bgrx(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace qv
