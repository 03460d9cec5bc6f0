/*
 * Encodes a BGRA image as PNG and hands the bytes to rewrite_file; an encoding failure is returned
 * without touching the file.
 */
#include "linux/files/save_png_file.h"

#include "core/files/atomic_file.h"
#include "core/png/png_encoder.h"

namespace qv {

Status save_png_file(const BgraImage& image, const std::filesystem::path& path) {
    Result<std::vector<std::uint8_t>> png = encode_png_bgra(image);
    if (!png) return std::unexpected(png.error());
    return rewrite_file(path, *png);
}

}  // namespace qv
