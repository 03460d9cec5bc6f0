#pragma once

#include <cstdint>
#include <vector>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// The bytes of a PNG file of `image`: 8-bit RGB (alpha dropped), not interlaced, only
// IHDR, IDAT and IEND. Each row takes the filter whose output has the smallest sum of
// absolute values; the rows are compressed at zlib's fastest level in strips on several
// threads, the strips joined into one zlib stream. The bytes depend on the image only,
// never on the number of threads.
Result<std::vector<std::uint8_t>> encode_png_bgra(const BgraImage& image);

}  // namespace qv
