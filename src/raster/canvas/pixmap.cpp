#include "raster/canvas/pixmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory/huge_pages.h"
#include "core/threads/job_threads.h"
#include "core/threads/worker_pool.h"

namespace qv {

bool Pixmap::holds_all_pixels() const {
    auto len = bgra_byte_len(width, height);
    return len && pixels.size() >= *len;
}

Status check_drawable(const BgraImage& image) {
    constexpr const char* invalid = "Invalid BGRA image dimensions or buffer length";
    if (std::uint64_t{image.width} * image.height >= (std::uint64_t{1} << 62)) return fail(invalid);
    if (!image.well_formed_for_drawing()) return fail(invalid);
    return {};
}

namespace {

// Below this many pixels a copy is not worth waking other threads for.
constexpr std::size_t parallel_min_pixels = std::size_t{1} << 20;

// `count` pixels with their alpha forced to 255, written back to `from` and to `to`.
void copy_forcing_alpha(std::uint8_t* from, std::uint8_t* to, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        auto* in = reinterpret_cast<__m128i*>(from + i * 4);
        const __m128i words = _mm_or_si128(_mm_loadu_si128(in), alpha);
        _mm_storeu_si128(in, words);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 4), words);
    }
#endif
    for (; i < count; ++i) {
        from[i * 4 + 3] = 255;
        std::memcpy(to + i * 4, from + i * 4, 4);
    }
}

// `frame` holding `bytes`, its buffer kept when it is large enough: a buffer made ready
// ahead has this size already, and only a growing one is cleared first.
void size_frame(Pixmap& frame, std::size_t bytes) {
    if (frame.pixels.capacity() < bytes) {
        std::vector<std::uint8_t> fresh;
        reserve_with_huge_pages(fresh, bytes);
        frame.pixels = std::move(fresh);
    }
    frame.pixels.resize(bytes);
}

// Runs `copy(first, end)` over [0, count) in pieces shared out between threads when
// `pixels` is large enough to be worth it.
template <typename Copy>
void copy_in_pieces(std::size_t count, std::size_t pixels, Copy&& copy) {
    const unsigned threads = job_threads(pixels, parallel_min_pixels);
    const std::size_t chunk = (count + 4 * threads - 1) / (4 * threads);
    const std::size_t chunks = chunk == 0 ? 0 : (count + chunk - 1) / chunk;
    if (threads < 2 || chunks < 2) return copy(std::size_t{0}, count);
    shared_worker_pool().run(
        chunks, [&](std::size_t i) { copy(i * chunk, std::min(count, (i + 1) * chunk)); }, threads);
}

}  // namespace

Status prepare_frame_buffer(BgraImage& image, Pixmap& frame) {
    if (Status drawable = check_drawable(image); !drawable) return drawable;
    size_frame(frame, image.pixels.size());
    std::uint8_t* from = image.pixels.data();
    std::uint8_t* to = frame.pixels.data();
    // One pass forces the alpha and copies, and a large image is shared out between threads:
    // at 4K this is most of what stands between the capture and the first frame.
    const std::size_t pixels = image.pixels.size() / 4;
    copy_in_pieces(pixels, pixels, [&](std::size_t first, std::size_t end) {
        copy_forcing_alpha(from + first * 4, to + first * 4, end - first);
    });
    frame.width = image.width;
    frame.height = image.height;
    return {};
}

Status crop_to_frame_buffer(BgraImage& image, PixelRect part, Pixmap& frame) {
    if (Status drawable = check_drawable(image); !drawable) return drawable;
    if (part.empty() || std::uint64_t{part.x} + part.width > image.width ||
        std::uint64_t{part.y} + part.height > image.height) {
        return fail("the part to keep is not inside the image");
    }
    const std::size_t part_stride = std::size_t{part.width} * 4;
    const std::size_t bytes = part_stride * part.height;
    size_frame(frame, bytes);
    // The part goes to the frame, and from there back over the front of the image's own
    // buffer, whose pages are touched already: each copy is shared out between threads,
    // which moving the rows within the image could not be, as a row lands on rows that
    // others still have to read.
    std::uint8_t* origin = image.pixels.data() + part.y * image.stride() + std::size_t{part.x} * 4;
    copy_in_pieces(part.height, bytes / 4, [&](std::size_t first, std::size_t end) {
        for (std::size_t row = first; row < end; ++row)
            copy_forcing_alpha(origin + row * image.stride(), frame.pixels.data() + row * part_stride, part.width);
    });
    copy_in_pieces(part.height, bytes / 4, [&](std::size_t first, std::size_t end) {
        std::memcpy(image.pixels.data() + first * part_stride, frame.pixels.data() + first * part_stride,
                    (end - first) * part_stride);
    });
    image.pixels.resize(bytes);
    image.width = part.width;
    image.height = part.height;
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    image.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{image.x} + part.x, lo, hi));
    image.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{image.y} + part.y, lo, hi));
    frame.width = part.width;
    frame.height = part.height;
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
