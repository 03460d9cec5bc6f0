#include "raster/canvas/pixmap.h"

#include <cstdint>
#include <cstring>

#include "core/memory/huge_pages.h"

namespace qv {

bool Pixmap::holds_all_pixels() const {
    auto len = bgra_byte_len(width, height);
    return len && pixels.size() >= *len;
}

namespace {

Status check_drawable(const BgraImage& image) {
    constexpr const char* invalid = "Invalid BGRA image dimensions or buffer length";
    if (std::uint64_t{image.width} * image.height >= (std::uint64_t{1} << 62)) return fail(invalid);
    if (!image.well_formed_for_drawing()) return fail(invalid);
    return {};
}

}  // namespace

Status prepare_frame_buffer(BgraImage& image, Pixmap& frame) {
    if (Status drawable = check_drawable(image); !drawable) return drawable;
    std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 3, n = image.pixels.size(); i < n; i += 4) p[i] = 255;
    if (frame.pixels.capacity() < image.pixels.size()) {
        std::vector<std::uint8_t> fresh;
        reserve_with_huge_pages(fresh, image.pixels.size());
        frame.pixels = std::move(fresh);
    }
    frame.pixels.assign(image.pixels.begin(), image.pixels.end());
    frame.width = image.width;
    frame.height = image.height;
    return {};
}

Result<Pixmap> capture_to_rgba(const BgraImage& image) {
    if (Status drawable = check_drawable(image); !drawable) return std::unexpected(std::move(drawable.error()));
    Pixmap pixmap;
    pixmap.width = image.width;
    pixmap.height = image.height;
    pixmap.pixels = image.pixels;
    // Both orders are B, G, R, A in memory: only alpha needs forcing.
    std::uint8_t* p = pixmap.pixels.data();
    for (std::size_t i = 3, n = pixmap.pixels.size(); i < n; i += 4) p[i] = 255;
    return pixmap;
}

BgraImage pixmap_to_bgra(const Pixmap& pixmap) {
    BgraImage image;
    image.width = pixmap.width;
    image.height = pixmap.height;
    auto len = bgra_byte_len(pixmap.width, pixmap.height).value_or(0);
    image.pixels.assign(pixmap.pixels.begin(),
                        pixmap.pixels.begin() + static_cast<std::ptrdiff_t>(std::min(len, pixmap.pixels.size())));
    image.pixels.resize(len);
    for (std::size_t i = 3; i < len; i += 4) image.pixels[i] = 255;
    return image;
}

}  // namespace qv
