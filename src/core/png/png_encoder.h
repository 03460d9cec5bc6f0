#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// Working memory for an encoding, made ready ahead (see prepare_png_encode).
struct PngEncodeMemory {
    std::vector<std::unique_ptr<std::uint8_t[]>> scratch;  // one per thread
    std::size_t scratch_bytes = 0;                         // each
};

// The bytes of a PNG file of `image`: 8-bit RGB (alpha dropped), not interlaced, only
// IHDR, IDAT and IEND. Each row takes the filter whose output has the smallest sum of
// absolute values; the rows are deflated at the fastest level in strips on several threads,
// the strips joined into one zlib stream. The bytes depend on the image only,
// never on the number of threads.
// `memory`, when prepared for the image's size, is used instead of fresh memory.
Result<std::vector<std::uint8_t>> encode_png_bgra(const BgraImage& image, PngEncodeMemory memory = {});

// The same for rows of 4-byte B, G, R, X pixels held elsewhere (an X server's reply): the
// fourth byte is never read, so it need not be 255.
Result<std::vector<std::uint8_t>> encode_png_bgrx(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                  std::uint32_t height, PngEncodeMemory memory = {});

// Memory with which the first encoding of a `width` × `height` image in a process costs
// about what later ones cost: the shared workers started, each one's working memory
// present and a few rows compressed in it. Meant to run off the interactive path, while
// the screen is being captured. Nothing is prepared when memory runs out; the encoding
// then takes fresh memory.
// On the realistic desktop in a fresh process it more than halves the first encoding's
// page faults (4K 4,970 to 2,000; 1080p 2,140 to 810) and brings the first encoding at
// 1080p from 6.5 to 4.9 ms (steady 3.6, load 1-3), at 4K from 22 to 14 ms (steady 11-13).
PngEncodeMemory prepare_png_encode(std::uint32_t width, std::uint32_t height);

}  // namespace qv
