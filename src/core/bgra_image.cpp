#include "core/bgra_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace qv {

std::optional<std::size_t> bgra_byte_len(std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t limit = std::numeric_limits<std::ptrdiff_t>::max();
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
    try {
        image.pixels.resize(*len);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image");
    } catch (const std::length_error&) {
        return fail("image too large");
    }
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
                                   static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 24)};
    if (bytes[0] == bytes[1] && bytes[1] == bytes[2] && bytes[2] == bytes[3]) {
        if (bytes[0] != 0) std::memset(image.pixels.data(), bytes[0], *len);
    } else {
        for (std::size_t i = 0; i < *len; i += 4) std::memcpy(image.pixels.data() + i, bytes, 4);
    }
    return image;
}

Status crop_in_place(BgraImage& image, PixelRect part) {
    if (part.empty() || !image.length_matches() || std::uint64_t{part.x} + part.width > image.width ||
        std::uint64_t{part.y} + part.height > image.height) {
        return fail("the part to keep is not inside the image");
    }
    const std::size_t whole_stride = image.stride();
    const std::size_t part_stride = std::size_t{part.width} * 4;
    std::uint8_t* p = image.pixels.data();
    // Row r lands at or before where it was read and ends before row r + 1 is read, so no
    // row is overwritten before it moves.
    for (std::uint32_t row = 0; row < part.height; ++row) {
        std::memmove(p + std::size_t{row} * part_stride,
                     p + (std::size_t{part.y} + row) * whole_stride + std::size_t{part.x} * 4, part_stride);
    }
    image.pixels.resize(part_stride * part.height);
    image.width = part.width;
    image.height = part.height;
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    image.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{image.x} + part.x, lo, hi));
    image.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{image.y} + part.y, lo, hi));
    return {};
}

}  // namespace qv
