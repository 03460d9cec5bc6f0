/*
 * Works out the byte length of an unpadded B, G, R, A buffer without overflow, and builds on it
 * the image's length and drawing checks and the making of filled images. The origin is packed into
 * one 64-bit word and unpacked again without losing negative coordinates.
 */
#include "core/bgra_image.h"

#include <cstring>
#include <limits>
#include <new>

namespace qv {

std::optional<std::size_t> bgra_byte_len(std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t limit = std::numeric_limits<std::ptrdiff_t>::max();
    // Dividing instead of multiplying keeps the test from wrapping. With a limit of 2^63 − 1 on a
    // 64-bit target, a width of 2^32 − 1 allows a height of up to about 2^29. A zero width skips
    // the division and gives 0 bytes.
    if (width != 0 && height > limit / 4 / width) return std::nullopt;
    return static_cast<std::size_t>(width * height * 4);
}

bool BgraImage::length_matches() const {
    auto len = bgra_byte_len(width, height);
    return len && *len == pixels.size();
}

bool BgraImage::well_formed_for_drawing() const {
    return width >= 1 && width <= max_drawable_width && height >= 1 && height <= max_drawable_height &&
           length_matches();
}

std::uint64_t BgraImage::packed_origin() const {
    // Going through uint32_t stops a negative x from sign-extending over y. For example, x = −1
    // packs to 0x00000000FFFFFFFF, and set_packed_origin turns those low bits back into −1.
    return std::uint64_t{static_cast<std::uint32_t>(x)} | (std::uint64_t{static_cast<std::uint32_t>(y)} << 32);
}

void BgraImage::set_packed_origin(std::uint64_t word) {
    x = static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
    y = static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32));
}

Result<BgraImage> new_filled_image(std::uint32_t width, std::uint32_t height, std::uint32_t pixel) {
    auto len = bgra_byte_len(width, height);
    if (!len) return fail("image too large");
    BgraImage image;
    image.width = width;
    image.height = height;
    // Both exceptions resize can throw become failures rather than escaping.
    try {
        image.pixels.resize(*len);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image");
    } catch (const std::length_error&) {
        return fail("image too large");
    }
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                                   static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 24)};
    // One memset fills the buffer when all four bytes are equal, and a zero byte skips even that,
    // since resize has already zeroed the bytes. Otherwise each pixel is copied in turn:
    // 0xFF000000 gives the bytes 00 00 00 FF.
    if (bytes[0] == bytes[1] && bytes[1] == bytes[2] && bytes[2] == bytes[3]) {
        if (bytes[0] != 0) std::memset(image.pixels.data(), bytes[0], *len);
    } else {
        for (std::size_t i = 0; i < *len; i += 4) std::memcpy(image.pixels.data() + i, bytes, 4);
    }
    return image;
}

}  // namespace qv
