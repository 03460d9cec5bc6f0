#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/bgra_image.h"
#include "core/png/png_decoder.h"

namespace qv {

// The PNG reader's fast strategy (the reader itself is png_decoder.h): the PNGs this
// program and most screenshot tools write (8-bit RGB or RGBA, not interlaced, a 32 KiB
// deflate window) decoded without libpng. The chunks are walked here, the stream is
// inflated by igzip a slice at a time and each slice's rows are unfiltered into B, G, R,
// 255 pixels while they are still in the cache. Every check libpng makes on such a file
// is made here too (chunk CRCs, the stream's header and Adler-32, the filter types, no
// more and no less image data than the rows), but a file that fails one, and any other
// kind of PNG, gives nullopt, so that libpng reads it or says what is wrong with it: the
// two accept and refuse the same files with the same pixels. Never allocates more than
// the data present can fill. With `expected` (width, height), a PNG of another size gives
// nullopt before anything is decoded. A stream cut into strips that inflate on their own,
// as our encoder writes it, is decoded a strip per thread on as many threads as the
// process may keep busy (up to 8); a stream that is one piece, as other programs write
// it, is inflated on one thread and unfiltered on another. The pixels do not depend on
// any of that.
// `memory`, when handed in, is taken as png_decoder.h says.
std::optional<BgraImage> read_plain_png_bgra(
    std::span<const std::uint8_t> bytes, std::optional<std::pair<std::uint32_t, std::uint32_t>> expected = std::nullopt,
    PngDecodeMemory memory = {});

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
std::optional<BgraImage> read_plain_png_file(int fd, std::uint64_t start, std::uint64_t size,
                                             PngDecodeMemory memory = {});

}  // namespace qv
