#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/bgra_image.h"
#include "core/error.h"

namespace qv {

// Any PNG colour type and depth becomes B, G, R, 255 pixels: palettes and transparency
// expanded, 16-bit samples cut to their high byte, grey copied into all three colours,
// the PNG's alpha dropped. Errors carry the decoder's own text or one of the fixed texts
// below; damaged or hostile data never crashes and never makes a large allocation that
// its size does not justify.

// Memory made ready for a decode's pixels, every page touched, as fresh memory is slow to
// touch here. A decode of a large image (not an icon) handed it takes it when its image
// needs at least half of it; memory that does not suit is freed with the decode.
struct PngDecodeMemory {
    std::vector<std::uint8_t> pixels;
};

// Decodes the PNG file at `path`.
Result<BgraImage> decode_png_file(const std::filesystem::path& path, PngDecodeMemory memory = {});

// Decodes the PNG read from `fd`, from where it stands; the descriptor stays open.
Result<BgraImage> decode_png_descriptor(int fd, PngDecodeMemory memory = {});

// Memory with which a decode of an image of about `width` × `height` costs what later ones
// cost; the shared workers are started too. Meant to run off the interactive path, e.g.
// while another program writes the file. Fails only when memory runs out.
Result<PngDecodeMemory> prepare_png_decode(std::uint32_t width, std::uint32_t height);

// Decodes PNG bytes whose size is known in advance; a PNG of any other size fails with
// "PNG of an unexpected size" before a pixel is decoded.
Result<BgraImage> read_png_bgra(std::span<const std::uint8_t> bytes, std::uint32_t expected_width,
                                std::uint32_t expected_height);

// 8-bit samples as the file holds them once palettes and small samples are expanded and
// 16-bit samples cut to their high byte: grey, grey and alpha, RGB or RGBA, with its alpha
// kept (for pictures whose transparency matters, such as icons).
struct PngSamples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = 0;  // PNG_COLOR_TYPE_* after the expansion
    int channels = 0;
    std::vector<std::uint8_t> samples;  // rows packed, top row first
};

// Decodes PNG bytes into samples, with the same checks as the BGRA decoders.
Result<PngSamples> read_png_samples(std::span<const std::uint8_t> bytes);

// The largest image decoded: 2^30 pixels (4 GiB of BGRA), so that the largest frame an
// editable image may carry, 32,768 x 32,768, still opens. A bigger header is refused before
// anything is allocated; a smaller one must also bring the data its size implies.
inline constexpr std::uint64_t png_max_pixels = 1ull << 30;
// Neither side may exceed this (libpng's own default limit).
inline constexpr std::uint32_t png_max_side = 1'000'000;

// The bytes the decoder writes for `height` rows of `width` pixels of `bits_per_pixel`
// bits, checked against the `output_bytes` they are decoded into: "PNG too large" when
// the size overflows, "PNG rows larger than its pixels" when it exceeds the output.
Result<std::size_t> png_decoded_size(std::uint32_t width, std::uint32_t height, unsigned bits_per_pixel,
                                     std::size_t output_bytes);

}  // namespace qv
