#include "raster/canvas/pixmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory/huge_pages.h"
#include "core/threads/available_cpus.h"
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

}  // namespace

Status prepare_frame_buffer(BgraImage& image, Pixmap& frame) {
    if (Status drawable = check_drawable(image); !drawable) return drawable;
    const std::size_t bytes = image.pixels.size();
    if (frame.pixels.capacity() < bytes) {
        std::vector<std::uint8_t> fresh;
        reserve_with_huge_pages(fresh, bytes);
        frame.pixels = std::move(fresh);
    }
    // A buffer made ready ahead has this size already; only a growing one is cleared first.
    frame.pixels.resize(bytes);
    std::uint8_t* from = image.pixels.data();
    std::uint8_t* to = frame.pixels.data();
    // One pass forces the alpha and copies, and a large image is shared out between threads:
    // at 4K this is most of what stands between the capture and the first frame.
    const std::size_t pixels = bytes / 4;
    const unsigned threads = pixels < parallel_min_pixels ? 1 : std::clamp(available_cpu_count().value_or(1), 1u, 8u);
    const std::size_t chunk = (pixels + 4 * threads - 1) / (4 * threads);
    const std::size_t chunks = (pixels + chunk - 1) / chunk;
    auto opaque_copy = [&](std::size_t i) {
        const std::size_t first = i * chunk, end = std::min(pixels, first + chunk);
        copy_forcing_alpha(from + first * 4, to + first * 4, end - first);
    };
    if (threads < 2 || chunks < 2) {
        copy_forcing_alpha(from, to, pixels);
    } else {
        shared_worker_pool().run(chunks, opaque_copy, threads);
    }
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
