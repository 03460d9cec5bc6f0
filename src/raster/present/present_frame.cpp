#include "raster/present/present_frame.h"

#include "raster/present/frame_scaling.h"

#include "core/threads/job_threads.h"
#include "core/threads/worker_pool.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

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

constexpr std::uint32_t colour_bits = 0x00FF'FFFFu;

// Index of the first of `count` window words that differs from the frame words it shows,
// or `count` when none does. The frame's alpha byte is not shown and so not compared.
std::uint32_t first_difference(const std::uint8_t* frame, const std::uint32_t* shown, std::uint32_t count) {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i colour = _mm_set1_epi32(static_cast<int>(colour_bits));
    for (; x + 4 <= count; x += 4) {
        const __m128i a =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + std::size_t{x} * 4)), colour);
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) != 0xFFFF) break;
    }
#endif
    for (; x < count; ++x)
        if ((load_word(frame + std::size_t{x} * 4) & colour_bits) != shown[x]) return x;
    return count;
}

// The same from the right: one past the last differing word, or 0 when none differs.
std::uint32_t end_of_difference(const std::uint8_t* frame, const std::uint32_t* shown, std::uint32_t count) {
    std::uint32_t end = count;
    while (end > 0 && (load_word(frame + std::size_t{end - 1} * 4) & colour_bits) == shown[end - 1]) --end;
    return end;
}

// The window pixels inside `within` (window pixels) whose frame sample differs from what
// `shown` holds, as one rectangle, or nothing when they all match.
std::optional<PixelRect> changed_rect(const Pixmap& frame, std::span<const std::uint32_t> shown,
                                      std::uint32_t shown_width, WindowSize window, PixelRect within) {
    const bool unscaled = frame.width == window.width && frame.height == window.height;
    std::optional<FrameScaler> scaler;
    std::vector<std::uint32_t> scaled;  // one window row of the scaled frame
    if (!unscaled) {
        scaler.emplace(frame, window.width, window.height, within.x, within.width);
        scaled.resize(within.width);
    }
    std::uint32_t left = UINT32_MAX, right = 0, top = 0, bottom = 0;
    bool any = false;
    for (std::uint32_t y = within.y; y < within.y + within.height; ++y) {
        const std::uint8_t* row;
        if (unscaled) {
            row = frame.pixels.data() + y * frame.stride() + std::size_t{within.x} * 4;
        } else {
            scaler->row(y, scaled.data());
            row = reinterpret_cast<const std::uint8_t*>(scaled.data());
        }
        const std::uint32_t* words = shown.data() + std::size_t{y} * shown_width + within.x;
        const std::uint32_t first = first_difference(row, words, within.width);
        if (first == within.width) continue;
        const std::uint32_t end = end_of_difference(row, words, within.width);
        left = std::min(left, within.x + first);
        right = std::max(right, within.x + end);
        if (!any) top = y;
        bottom = y;
        any = true;
    }
    if (!any) return std::nullopt;
    return PixelRect{left, top, right - left, bottom - top + 1};
}

// A whole frame compared or copied on one thread costs a few milliseconds at 4K, all of it
// memory traffic that several threads share out. Smaller areas are not worth waking them.
constexpr std::uint64_t parallel_min_pixels = 1u << 20;
constexpr std::uint32_t max_slice_rows = 64;

unsigned present_threads(std::uint64_t pixels) { return job_threads(pixels, parallel_min_pixels); }

// Calls `part` for slices of rows [first, first + count) one after another, or on the
// shared pool when the area is large (`pixels`: those the slices read): every slice
// exactly once either way. Slices are short enough that each thread gets a few, even
// where few rows are long ones (a large frame shrunk into a small window).
template <class Part>
void by_rows(std::uint32_t first, std::uint32_t count, std::uint64_t pixels, Part&& part) {
    const unsigned threads = present_threads(pixels);
    if (threads < 2) return part(first, count);
    const std::uint32_t slice_rows =
        std::clamp<std::uint32_t>((count + 4 * threads - 1) / (4 * threads), 1, max_slice_rows);
    const std::size_t tasks = (std::size_t{count} + slice_rows - 1) / slice_rows;
    if (tasks < 2) return part(first, count);
    shared_worker_pool().run(
        tasks,
        [&](std::size_t t) {
            const std::uint32_t top = first + static_cast<std::uint32_t>(t) * slice_rows;
            part(top, std::min(slice_rows, first + count - top));
        },
        threads);
}

// changed_rect over row slices at once where the frame is drawn at the window's size.
std::optional<PixelRect> changed_rect_by_rows(const Pixmap& frame, std::span<const std::uint32_t> shown,
                                              std::uint32_t shown_width, WindowSize window, PixelRect within) {
    if (frame.width != window.width || frame.height != window.height)
        return changed_rect(frame, shown, shown_width, window, within);
    std::mutex lock;
    std::optional<PixelRect> found;
    by_rows(within.y, within.height, within.area(), [&](std::uint32_t top, std::uint32_t rows) {
        const std::optional<PixelRect> part =
            changed_rect(frame, shown, shown_width, window, PixelRect{within.x, top, within.width, rows});
        if (!part) return;
        const std::lock_guard guard(lock);
        found = found ? cover(*found, *part) : *part;
    });
    return found;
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

void copy_rect(const Pixmap& frame, PixelRect r, WindowSize window, const PresentBuffer& buffer) {
    const std::size_t stride = frame.stride();
    if (frame.width == window.width && frame.height == window.height) {
        by_rows(r.y, r.height, r.area(), [&](std::uint32_t top, std::uint32_t rows) {
            for (std::uint32_t y = top; y < top + rows; ++y) {
                const std::uint8_t* src = frame.pixels.data() + y * stride + std::size_t{r.x} * 4;
                copy_row(src, buffer.words.data() + std::size_t{y} * buffer.width + r.x, r.width);
            }
        });
        return;
    }
    // A frame shown smaller than it is (a large capture in the small window it first opens
    // in) has every frame pixel read for a few window rows: a scaler per slice.
    const std::uint64_t frame_pixels_read = std::uint64_t{frame.width} * frame.height * r.height / window.height;
    by_rows(r.y, r.height, frame_pixels_read, [&](std::uint32_t top, std::uint32_t rows) {
        FrameScaler scaler(frame, window.width, window.height, r.x, r.width);
        for (std::uint32_t y = top; y < top + rows; ++y)
            scaler.row(y, buffer.words.data() + std::size_t{y} * buffer.width + r.x);
    });
}

// `within`: the frame rectangles that may hold a change, or none for "anywhere".
Status present_frame_within(PresentCache& cache, const Pixmap& frame, WindowSize window, Presenter& presenter,
                            std::optional<std::span<const PixelRect>> within_rects) {
    if (window.width == 0 || window.height == 0) return {};
    if (frame.width == 0 || frame.height == 0 || !frame.holds_all_pixels())
        return fail("Frame buffer does not hold its pixels");
    const std::uint32_t pw = frame.width, ph = frame.height;

    if (auto resized = presenter.resize(window.width, window.height); !resized) return resized;
    auto acquired = presenter.acquire_buffer();
    if (!acquired) return std::unexpected(std::move(acquired.error()));
    const PresentBuffer& buffer = *acquired;
    // A short buffer would leave part of the window stale while reporting success.
    const std::size_t buffer_words = std::size_t{buffer.width} * buffer.height;
    if (buffer.width < window.width || buffer.height < window.height || buffer.words.size() < buffer_words)
        return fail("Presenter buffer is smaller than the window");

    const PixelRect whole_window{0, 0, window.width, window.height};
    const bool same_sizes = cache.frame_width == pw && cache.frame_height == ph &&
                            cache.surface_width == window.width && cache.surface_height == window.height;
    const bool comparable = same_sizes && buffer.shown.size() >= buffer_words;
    PixelRect changed = whole_window;
    if (comparable) {
        const PixelRect whole_frame{0, 0, pw, ph};
        const std::span<const PixelRect> rects = within_rects.value_or(std::span(&whole_frame, 1));
        std::optional<PixelRect> found;
        for (const PixelRect& r : rects) {
            const PixelRect looked_at = window_pixels_of(clip_to(r, pw, ph), pw, ph, window.width, window.height);
            if (looked_at.empty()) continue;
            if (auto rect = changed_rect_by_rows(frame, buffer.shown, buffer.width, window, looked_at))
                found = found ? cover(*found, *rect) : *rect;
        }
        if (!found) return {};
        changed = *found;
    }

    // The buffer also lacks what changed in the frames shown since it was last filled.
    PixelRect damage = changed;
    const std::size_t older = buffer.age == 0 ? 0 : buffer.age - 1;
    if (!comparable || buffer.age == 0 || cache.damage_history.size() < older) {
        damage = whole_window;
    } else {
        for (std::size_t i = cache.damage_history.size() - older; i < cache.damage_history.size(); ++i)
            damage = cover(damage, cache.damage_history[i]);
    }

    copy_rect(frame, damage, window, buffer);
    if (auto presented = presenter.present(damage); !presented) {
        // The buffer may now hold a frame that never reached the screen.
        cache = PresentCache{};
        return presented;
    }

    if (!same_sizes) {
        cache.frame_width = pw;
        cache.frame_height = ph;
        cache.surface_width = window.width;
        cache.surface_height = window.height;
        cache.damage_history.clear();
    }
    if (cache.damage_history.size() >= PresentCache::history_limit)
        cache.damage_history.erase(cache.damage_history.begin());
    cache.damage_history.push_back(changed);
    return {};
}

}  // namespace

Status present_frame(PresentCache& cache, const Pixmap& frame, WindowSize window, Presenter& presenter,
                     std::optional<PixelRect> changed_within) {
    if (!changed_within) return present_frame_within(cache, frame, window, presenter, std::nullopt);
    return present_frame_within(cache, frame, window, presenter, std::span(&*changed_within, 1));
}

Status present_frame(PresentCache& cache, const Pixmap& frame, WindowSize window, Presenter& presenter,
                     std::span<const PixelRect> changed_within) {
    return present_frame_within(cache, frame, window, presenter, changed_within);
}

}  // namespace qv
