#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// The general PNG reader, through libpng: every colour type, depth and interlacing, and
// the reason, in libpng's words or one of the fixed texts, for every file it refuses.
// What libpng only warns about is refused too, and the stream's checksum is checked.

// PNG bytes in memory; with `expected` (width, height), a PNG of another size fails with
// "PNG of an unexpected size" before a pixel is decoded.
Result<BgraImage> libpng_read_bgra(std::span<const std::uint8_t> bytes,
                                   std::optional<std::pair<std::uint32_t, std::uint32_t>> expected);

// The `size` bytes of a regular file from where `fd` stands, read through a buffer of
// 8,192 bytes.
Result<BgraImage> libpng_read_bgra_file(int fd, std::uint64_t size);

}  // namespace qv
