#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/bgra_image.h"

namespace qv {

// The PNGs this program and most screenshot tools write (8-bit RGB or RGBA, not
// interlaced) decoded without libpng: the chunks are walked here, the stream is inflated
// by igzip a slice at a time and each slice's rows are unfiltered into B, G, R, 255
// pixels while they are still in the cache. Any other kind of PNG, and anything wrong or
// merely unusual about a file, gives nullopt, so that the general decoder reads it or
// says what is wrong with it: both accept and refuse the same files. Never allocates more
// than the data present can fill. With `expected` (width, height), a PNG of another size
// gives nullopt before anything is decoded. A stream cut into strips that inflate and
// unfilter on their own, as our encoder writes it, is decoded a strip per thread on as
// many threads as the process may keep busy (up to 8); a stream that is one piece, as
// other programs write it, is inflated on one thread and unfiltered on another. The
// pixels do not depend on any of that.
std::optional<BgraImage> read_plain_png_bgra(
    std::span<const std::uint8_t> bytes,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected = std::nullopt);

// The same on `threads` threads (1 to 8) of the shared pool, whatever the image's size.
std::optional<BgraImage> read_plain_png_bgra_on(
    unsigned threads, std::span<const std::uint8_t> bytes,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected = std::nullopt);

// One stream inflated on one thread and unfiltered on another, the rows handed over
// `rows_per_batch` at a time through a ring of `batches` (at least 2) buffers: how a large
// image in one piece is read on several threads, here for an image of any size. The same
// pixels, and the same files refused, as the others.
std::optional<BgraImage> read_plain_png_bgra_pipelined(std::span<const std::uint8_t> bytes,
                                                       std::uint32_t rows_per_batch, unsigned batches);

// The same for the `size` bytes of a regular file from offset `start`, read a piece at a
// time (never whole), without moving the descriptor's offset.
std::optional<BgraImage> read_plain_png_file(int fd, std::uint64_t start, std::uint64_t size);

}  // namespace qv
