#include "raster/present/present_frame.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {
namespace {

std::uint32_t load_word(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The rectangle of pixels inside `within` in which `frame` differs from `previous`, or
// nothing when they are equal there.
std::optional<PixelRect> changed_rect(const Pixmap& frame, const std::vector<std::uint8_t>& previous,
                                      PixelRect within) {
    const std::size_t stride = frame.stride();
    const std::size_t row_bytes = std::size_t{within.width} * 4;
    std::uint32_t left = UINT32_MAX, right = 0, top = 0, bottom = 0;
    bool any = false;
    for (std::uint32_t y = within.y; y < within.y + within.height; ++y) {
        const std::size_t at = y * stride + std::size_t{within.x} * 4;
        const std::uint8_t* a = frame.pixels.data() + at;
        const std::uint8_t* b = previous.data() + at;
        if (std::memcmp(a, b, row_bytes) == 0) continue;
        std::uint32_t first = 0;
        while (load_word(a + first * 4) == load_word(b + first * 4)) ++first;
        std::uint32_t last = within.width - 1;
        while (load_word(a + last * 4) == load_word(b + last * 4)) --last;
        left = std::min(left, within.x + first);
        right = std::max(right, within.x + last);
        if (!any) top = y;
        bottom = y;
        any = true;
    }
    if (!any) return std::nullopt;
    return PixelRect{left, top, right - left + 1, bottom - top + 1};
}

// `r` cut to the frame.
PixelRect clip_to(PixelRect r, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t x0 = std::min(r.x, width), y0 = std::min(r.y, height);
    const std::uint32_t x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{r.x} + r.width, width));
    const std::uint32_t y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{r.y} + r.height, height));
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

// Frame words to window words: the padding byte cleared, four pixels at a time.
void copy_row(const std::uint8_t* src, std::uint32_t* dst, std::uint32_t count) {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i colour = _mm_set1_epi32(0x00FF'FFFF);
    for (; x + 4 <= count; x += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::size_t{x} * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_and_si128(words, colour));
    }
#endif
    for (; x < count; ++x) dst[x] = load_word(src + std::size_t{x} * 4) & 0x00FF'FFFFu;
}

PixelRect cover(PixelRect a, PixelRect b) {
    std::uint64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    std::uint64_t x1 = std::max(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width);
    std::uint64_t y1 = std::max(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
    return PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                     static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

// First window pixel whose nearest-neighbour source lies at or after frame pixel `edge`.
std::uint32_t map_edge(std::uint64_t edge, std::uint32_t frame_len, std::uint32_t window_len) {
    std::uint64_t mapped = (edge * window_len + frame_len - 1) / frame_len;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(mapped, window_len));
}

PixelRect map_to_window(PixelRect d, std::uint32_t pw, std::uint32_t ph, WindowSize window) {
    if (pw == window.width && ph == window.height) return d;
    std::uint32_t x0 = map_edge(d.x, pw, window.width);
    std::uint32_t x1 = map_edge(std::uint64_t{d.x} + d.width, pw, window.width);
    std::uint32_t y0 = map_edge(d.y, ph, window.height);
    std::uint32_t y1 = map_edge(std::uint64_t{d.y} + d.height, ph, window.height);
    return PixelRect{x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

void copy_rect(const Pixmap& frame, PixelRect r, WindowSize window, const PresentBuffer& buffer) {
    const std::uint32_t pw = frame.width, ph = frame.height;
    const std::size_t stride = frame.stride();
    if (pw == window.width && ph == window.height) {
        for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
            const std::uint8_t* src = frame.pixels.data() + y * stride + std::size_t{r.x} * 4;
            copy_row(src, buffer.words.data() + std::size_t{y} * buffer.width + r.x, r.width);
        }
        return;
    }
    std::vector<std::uint32_t> columns(r.width);
    for (std::uint32_t i = 0; i < r.width; ++i)
        columns[i] = static_cast<std::uint32_t>(std::uint64_t{r.x + i} * pw / window.width);
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        std::uint64_t sy = std::uint64_t{y} * ph / window.height;
        const std::uint8_t* src = frame.pixels.data() + sy * stride;
        std::uint32_t* dst = buffer.words.data() + std::size_t{y} * buffer.width + r.x;
        for (std::uint32_t i = 0; i < r.width; ++i)
            dst[i] = load_word(src + std::size_t{columns[i]} * 4) & 0x00FF'FFFFu;
    }
}

}  // namespace

Status present_frame(PresentCache& cache, const Pixmap& frame, WindowSize window, Presenter& presenter,
                     std::optional<PixelRect> changed_within) {
    if (window.width == 0 || window.height == 0) return {};
    if (frame.width == 0 || frame.height == 0 || !frame.holds_all_pixels())
        return fail("Frame buffer does not hold its pixels");
    const std::uint32_t pw = frame.width, ph = frame.height;
    const std::size_t frame_len = frame.stride() * ph;

    if (auto resized = presenter.resize(window.width, window.height); !resized) return resized;
    auto acquired = presenter.acquire_buffer();
    if (!acquired) return std::unexpected(std::move(acquired.error()));
    const PresentBuffer& buffer = *acquired;
    // A short buffer would leave part of the window stale while reporting success.
    if (buffer.width < window.width || buffer.height < window.height ||
        buffer.words.size() < std::size_t{buffer.width} * buffer.height)
        return fail("Presenter buffer is smaller than the window");

    const bool same_sizes = cache.previous.size() == frame_len && cache.frame_width == pw && cache.frame_height == ph &&
                            cache.surface_width == window.width && cache.surface_height == window.height;
    PixelRect changed{0, 0, pw, ph};
    if (same_sizes) {
        const PixelRect within = changed_within ? clip_to(*changed_within, pw, ph) : PixelRect{0, 0, pw, ph};
        auto rect = within.empty() ? std::nullopt : changed_rect(frame, cache.previous, within);
        if (!rect) return {};
        changed = *rect;
    }

    const PixelRect whole{0, 0, pw, ph};
    PixelRect damage = changed;
    const std::size_t older = buffer.age == 0 ? 0 : buffer.age - 1;
    if (!same_sizes || buffer.age == 0 || cache.damage_history.size() < older) {
        damage = whole;
    } else {
        for (std::size_t i = cache.damage_history.size() - older; i < cache.damage_history.size(); ++i)
            damage = cover(damage, cache.damage_history[i]);
    }

    const PixelRect mapped = map_to_window(damage, pw, ph, window);
    if (!mapped.empty()) copy_rect(frame, mapped, window, buffer);
    const PixelRect shown = mapped.empty() ? PixelRect{0, 0, window.width, window.height} : mapped;
    if (auto presented = presenter.present(shown); !presented) return presented;

    if (!same_sizes) {
        cache.previous.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(frame_len));
        cache.frame_width = pw;
        cache.frame_height = ph;
        cache.surface_width = window.width;
        cache.surface_height = window.height;
        cache.damage_history.clear();
    } else {
        const std::size_t stride = frame.stride();
        for (std::uint32_t y = changed.y; y < changed.y + changed.height; ++y) {
            std::size_t at = y * stride + std::size_t{changed.x} * 4;
            std::memcpy(cache.previous.data() + at, frame.pixels.data() + at, std::size_t{changed.width} * 4);
        }
    }
    if (cache.damage_history.size() >= PresentCache::history_limit)
        cache.damage_history.erase(cache.damage_history.begin());
    cache.damage_history.push_back(changed);
    return {};
}

}  // namespace qv
