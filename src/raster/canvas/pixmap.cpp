#include "raster/canvas/pixmap.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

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

// An empty buffer able to take `bytes` without moving, whose pages the kernel may back
// with large pages: a frame's first touch then costs a fraction of the small-page faults.
std::vector<std::uint8_t> large_page_buffer(std::size_t bytes) {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(bytes);
    const std::uintptr_t page = 4096;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(buffer.data()) + bytes) & ~(page - 1);
    // Only advice: without it the buffer works the same, a little slower to touch first.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    return buffer;
}

}  // namespace

Status prepare_frame_buffer(BgraImage& image, Pixmap& frame) {
    if (Status drawable = check_drawable(image); !drawable) return drawable;
    std::uint8_t* p = image.pixels.data();
    for (std::size_t i = 3, n = image.pixels.size(); i < n; i += 4) p[i] = 255;
    if (frame.pixels.capacity() < image.pixels.size()) frame.pixels = large_page_buffer(image.pixels.size());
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
