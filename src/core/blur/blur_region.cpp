#include "core/blur/blur_region.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/blur/chunk_runs.h"
#include "core/hash/splitmix64.h"
#include "core/memory/fresh_buffer.h"
#include "core/threads/job_threads.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace {

// The A byte of a B, G, R, A pixel read as one 32-bit word.
constexpr std::uint32_t opaque_alpha = std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;

// One region's geometry and buffers, shared read-only by the chunks of a pass.
struct Region {
    const std::uint8_t* image;  // the whole source image
    std::size_t image_stride;
    PixelRect rect;
    std::size_t stride;  // of the region's own buffers: 4 × width
};

// Every output pixel takes the colour of a pixel picked by hashing its position, within
// `radius` of it and inside the rectangle. Row y goes to out + y × out_stride.
void scatter_rows(const Region& region, std::uint64_t seed, std::uint32_t radius, std::uint8_t* out,
                  std::size_t out_stride, std::uint32_t first_row, std::uint32_t end_row) {
    const std::uint64_t mixed_seed = splitmix64_first(seed);
    const std::uint64_t n = 2ull * radius + 1;
    const std::int64_t r = radius;
    const std::int64_t last_x = std::int64_t{region.rect.width} - 1;
    const std::int64_t last_y = std::int64_t{region.rect.height} - 1;
    const std::uint8_t* origin = region.image + region.rect.y * region.image_stride + std::size_t{region.rect.x} * 4;
    // Narrow, tall tiles keep the source pixels a tile draws from (its columns and r
    // around them, over its rows) in the caches while the tile is written; measured, this
    // costs least at every radius, unlike square or row-long tiles.
    constexpr std::uint32_t tile_width = 8, tile_height = 256;
    // A tile reads what the tile to its left read, and one more cache line per source row
    // at its right edge, which nothing has brought in yet. Those lines come from memory, and
    // with a large radius the rows a tile reads jump about too much for the hardware to
    // foresee them, so the tile asks for them ahead: all rows within the radius of its top
    // first, then, with every output row, the row that just came within the radius.
    for (std::uint32_t tile_y = first_row; tile_y < end_row; tile_y += tile_height) {
        const std::uint32_t rows_end = std::min(end_row, tile_y + tile_height);
        for (std::uint32_t tile_x = 0; tile_x < region.rect.width; tile_x += tile_width) {
            const std::uint32_t columns_end = std::min(region.rect.width, tile_x + tile_width);
            const std::int64_t edge_x = std::min<std::int64_t>(std::int64_t{columns_end} - 1 + r, last_x);
            const std::uint8_t* edge = origin + static_cast<std::size_t>(edge_x) * 4;
            const std::int64_t head_end = std::min<std::int64_t>(std::int64_t{tile_y} + r, last_y + 1);
            for (std::int64_t sy = std::max<std::int64_t>(std::int64_t{tile_y} - r, 0); sy < head_end; ++sy)
                __builtin_prefetch(edge + static_cast<std::size_t>(sy) * region.image_stride);
            for (std::uint32_t y = tile_y; y < rows_end; ++y) {
                std::uint8_t* dst = out + y * out_stride;
                __builtin_prefetch(edge +
                                   static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t{y} + r, last_y)) *
                                       region.image_stride);
                for (std::uint32_t x = tile_x; x < columns_end; ++x) {
                    const std::uint64_t key = mixed_seed ^ ((std::uint64_t{x} << 32) | y);
                    const std::uint64_t hash = splitmix64_first(key);
                    const std::int64_t dx = static_cast<std::int64_t>(((hash & 0xFFFFFFFFull) * n) >> 32);
                    const std::int64_t dy = static_cast<std::int64_t>(((hash >> 32) * n) >> 32);
                    const std::int64_t sx = std::clamp<std::int64_t>(std::int64_t{x} + dx - r, 0, last_x);
                    const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t{y} + dy - r, 0, last_y);
                    std::uint32_t pixel;
                    std::memcpy(&pixel, origin + static_cast<std::size_t>(sy) * region.image_stride + sx * 4, 4);
                    pixel |= opaque_alpha;
                    std::memcpy(dst + std::size_t{x} * 4, &pixel, 4);
                }
            }
        }
    }
}

struct BoxWindow {
    std::uint32_t b;  // box radius
    std::uint64_t q;  // ceil(2^32 / (2b + 1))
};

BoxWindow box_window(std::uint32_t b) {
    const std::uint64_t n = 2ull * b + 1;
    return {b, ((1ull << 32) + n - 1) / n};
}

inline std::uint8_t box_mean(std::uint32_t sum, const BoxWindow& window) {
    return static_cast<std::uint8_t>((std::uint64_t{sum + window.b} * window.q) >> 32);
}

#if defined(__SSE2__)
// The vector passes sum in 16-bit lanes (the largest sum, 255 × 27, fits) and divide by
// a multiply-high and a shift. For every sum that can occur this gives exactly
// ⌊(S + b) / n⌋, which is what ((S + b) × q) >> 32 gives; checked below for every box
// radius and every sum when this file is compiled.
struct Divider16 {
    std::uint16_t multiplier;
    std::uint8_t shift;
};

constexpr Divider16 divider16_for(std::uint32_t b) {
    const std::uint32_t n = 2 * b + 1;
    for (std::uint8_t shift = 0; shift < 16; ++shift) {
        const std::uint64_t scale = 1ull << (16 + shift);
        const std::uint64_t multiplier = (scale + n - 1) / n;
        if (multiplier > 0xFFFF) break;
        bool exact = true;
        for (std::uint32_t x = 0; x <= 255 * n + b && exact; ++x) exact = ((x * multiplier) >> (16 + shift)) == x / n;
        if (exact) return {static_cast<std::uint16_t>(multiplier), shift};
    }
    return {0, 0};
}

constexpr bool scalar_and_vector_means_agree() {
    for (std::uint32_t b = 1; b <= 13; ++b) {
        const Divider16 divider = divider16_for(b);
        if (divider.multiplier == 0) return false;
        const std::uint64_t n = 2 * b + 1, q = ((1ull << 32) + n - 1) / n;
        for (std::uint32_t s = 0; s <= 255 * n; ++s) {
            const std::uint32_t x = s + b;
            if (((x * std::uint64_t{divider.multiplier}) >> (16 + divider.shift)) != ((x * q) >> 32)) return false;
        }
    }
    return true;
}
static_assert(scalar_and_vector_means_agree());

// Finding a divider tries every sum: worked out once, when compiling, for every box
// radius there is, since the passes make their windows many times per blur.
constexpr std::uint32_t max_box_radius = 13;
constexpr auto divider16_table = [] {
    std::array<Divider16, max_box_radius + 1> table{};
    for (std::uint32_t b = 1; b <= max_box_radius; ++b) table[b] = divider16_for(b);
    return table;
}();

struct VectorWindow {
    __m128i bias, multiplier, shift;
    explicit VectorWindow(std::uint32_t b) {
        const Divider16 divider = b <= max_box_radius ? divider16_table[b] : divider16_for(b);
        bias = _mm_set1_epi16(static_cast<short>(b));
        multiplier = _mm_set1_epi16(static_cast<short>(divider.multiplier));
        shift = _mm_cvtsi32_si128(divider.shift);
    }
    // Eight 16-bit window sums to their means.
    __m128i mean(__m128i sums) const {
        return _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(sums, bias), multiplier), shift);
    }
};

inline __m128i load_u32(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    return _mm_cvtsi32_si128(word);
}
inline void store_u32(std::uint8_t* p, __m128i v) {
    const std::int32_t word = _mm_cvtsi128_si32(v);
    std::memcpy(p, &word, 4);
}
// Four rows of four 32-bit pixels into four columns, in place.
inline void transpose_4x4(__m128i* rows) {
    const __m128i low01 = _mm_unpacklo_epi32(rows[0], rows[1]), low23 = _mm_unpacklo_epi32(rows[2], rows[3]);
    const __m128i high01 = _mm_unpackhi_epi32(rows[0], rows[1]), high23 = _mm_unpackhi_epi32(rows[2], rows[3]);
    rows[0] = _mm_unpacklo_epi64(low01, low23);
    rows[1] = _mm_unpackhi_epi64(low01, low23);
    rows[2] = _mm_unpacklo_epi64(high01, high23);
    rows[3] = _mm_unpackhi_epi64(high01, high23);
}
#endif

// Horizontal box pass over rows [first_row, end_row): each row reads only itself.
void box_blur_rows(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t dst_stride,
                   std::uint32_t width, const BoxWindow& window, std::uint32_t first_row, std::uint32_t end_row) {
    const std::int64_t b = window.b;
    const std::int64_t last = std::int64_t{width} - 1;
    std::uint32_t y = first_row;
#if defined(__SSE2__)
    // Two rows side by side: the four lanes of a pixel of each, eight 16-bit sums in one
    // register, so both running sums advance with one addition and one subtraction.
    const VectorWindow vector(window.b);
    const __m128i zero = _mm_setzero_si128();
    auto pair_of = [&](const std::uint8_t* upper, const std::uint8_t* lower, std::int64_t i) {
        return _mm_unpacklo_epi8(_mm_unpacklo_epi32(load_u32(upper + i * 4), load_u32(lower + i * 4)), zero);
    };
    // Four rows at a time share the moving of the window and keep two running sums
    // that do not wait for each other.
    for (; y + 4 <= end_row; y += 4) {
        const std::uint8_t* in[4];
        std::uint8_t* out[4];
        for (int k = 0; k < 4; ++k) in[k] = src + (y + k) * stride, out[k] = dst + (y + k) * dst_stride;
        __m128i upper_sum = zero, lower_sum = zero;
        for (std::int64_t k = -b; k <= b; ++k) {
            const std::int64_t at = std::clamp<std::int64_t>(k, 0, last);
            upper_sum = _mm_add_epi16(upper_sum, pair_of(in[0], in[1], at));
            lower_sum = _mm_add_epi16(lower_sum, pair_of(in[2], in[3], at));
        }
        for (std::int64_t i = 0; i <= last;) {
            if (i >= b && i + b + 4 <= last) {
                // Four columns whose windows lie inside the row: the pixels entering and
                // leaving them are read four at a time from each row and turned into
                // columns, and the four columns of means turned back into rows.
                __m128i entering[4], leaving[4], means[4];
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) {
                    entering[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[k] + (i + b + 1) * 4));
                    leaving[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[k] + (i - b) * 4));
                }
                transpose_4x4(entering);
                transpose_4x4(leaving);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) {
                    means[k] = _mm_packus_epi16(vector.mean(upper_sum), vector.mean(lower_sum));
                    upper_sum = _mm_sub_epi16(_mm_add_epi16(upper_sum, _mm_unpacklo_epi8(entering[k], zero)),
                                              _mm_unpacklo_epi8(leaving[k], zero));
                    lower_sum = _mm_sub_epi16(_mm_add_epi16(lower_sum, _mm_unpackhi_epi8(entering[k], zero)),
                                              _mm_unpackhi_epi8(leaving[k], zero));
                }
                transpose_4x4(means);
#pragma GCC unroll 4
                for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + i * 4), means[k]);
                i += 4;
                continue;
            }
            const __m128i means = _mm_packus_epi16(vector.mean(upper_sum), vector.mean(lower_sum));
            store_u32(out[0] + i * 4, means);
            store_u32(out[1] + i * 4, _mm_srli_si128(means, 4));
            store_u32(out[2] + i * 4, _mm_srli_si128(means, 8));
            store_u32(out[3] + i * 4, _mm_srli_si128(means, 12));
            const std::int64_t add = std::min(i + b + 1, last), sub = std::max<std::int64_t>(i - b, 0);
            upper_sum = _mm_sub_epi16(_mm_add_epi16(upper_sum, pair_of(in[0], in[1], add)), pair_of(in[0], in[1], sub));
            lower_sum = _mm_sub_epi16(_mm_add_epi16(lower_sum, pair_of(in[2], in[3], add)), pair_of(in[2], in[3], sub));
            ++i;
        }
    }
    for (; y + 2 <= end_row; y += 2) {
        const std::uint8_t* upper = src + y * stride;
        const std::uint8_t* lower = upper + stride;
        std::uint8_t* out_upper = dst + y * dst_stride;
        std::uint8_t* out_lower = out_upper + dst_stride;
        __m128i sum = zero;
        for (std::int64_t k = -b; k <= b; ++k)
            sum = _mm_add_epi16(sum, pair_of(upper, lower, std::clamp<std::int64_t>(k, 0, last)));
        for (std::int64_t i = 0; i <= last; ++i) {
            const __m128i means = _mm_packus_epi16(vector.mean(sum), zero);
            store_u32(out_upper + i * 4, means);
            store_u32(out_lower + i * 4, _mm_srli_si128(means, 4));
            sum = _mm_add_epi16(sum, pair_of(upper, lower, std::min(i + b + 1, last)));
            sum = _mm_sub_epi16(sum, pair_of(upper, lower, std::max<std::int64_t>(i - b, 0)));
        }
    }
#endif
    for (; y < end_row; ++y) {
        const std::uint8_t* in = src + y * stride;
        std::uint8_t* out = dst + y * dst_stride;
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (std::int64_t k = -b; k <= b; ++k) {
            const std::uint8_t* sample = in + std::clamp<std::int64_t>(k, 0, last) * 4;
            for (int lane = 0; lane < 4; ++lane) sum[lane] += sample[lane];
        }
        for (std::int64_t i = 0; i <= last; ++i) {
            const std::uint8_t* add = in + std::min(i + b + 1, last) * 4;
            const std::uint8_t* sub = in + std::max<std::int64_t>(i - b, 0) * 4;
            std::uint8_t* pixel = out + i * 4;
            for (int lane = 0; lane < 4; ++lane) {
                pixel[lane] = box_mean(sum[lane], window);
                sum[lane] += add[lane];
                sum[lane] -= sub[lane];
            }
        }
    }
}

// The window sums of the vertical pass for `first_row`: 2b + 1 rows summed afresh. A
// stretch of 64 bytes is summed down all the rows in registers and stored once, rather
// than every row adding into the stored sums, so this stays small beside a chunk's own
// rows however large the radius. Going down the rows this way reads 2b + 1 streams at
// once, more than the hardware follows on its own, so each asks for its lines ahead.
void start_column_sums(const std::uint8_t* src, std::size_t stride, std::size_t row_bytes, std::uint32_t height,
                       const BoxWindow& window, std::uint32_t first_row, std::uint16_t* sum) {
    const std::int64_t b = window.b;
    const std::int64_t last = std::int64_t{height} - 1;
    std::size_t i = 0;
#if defined(__SSE2__)
    const std::uint8_t* rows[2 * max_box_radius + 1];
    const std::int64_t count = 2 * b + 1;
    if (count <= std::int64_t{std::size(rows)}) {
        for (std::int64_t k = 0; k < count; ++k)
            rows[k] = src + std::clamp<std::int64_t>(std::int64_t{first_row} - b + k, 0, last) * stride;
        const __m128i zero = _mm_setzero_si128();
        constexpr std::size_t read_ahead = 512;  // measured: 256 to 1024 do as well
        for (; i + 64 <= row_bytes; i += 64) {
            __m128i low[4] = {zero, zero, zero, zero}, high[4] = {zero, zero, zero, zero};
            for (std::int64_t k = 0; k < count; ++k) {
                __builtin_prefetch(rows[k] + i + read_ahead);
#pragma GCC unroll 4
                for (int part = 0; part < 4; ++part) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i + part * 16));
                    low[part] = _mm_add_epi16(low[part], _mm_unpacklo_epi8(bytes, zero));
                    high[part] = _mm_add_epi16(high[part], _mm_unpackhi_epi8(bytes, zero));
                }
            }
#pragma GCC unroll 4
            for (int part = 0; part < 4; ++part) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + part * 16), low[part]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + part * 16 + 8), high[part]);
            }
        }
    }
#endif
    std::fill(sum + i, sum + row_bytes, std::uint16_t{0});
    for (std::int64_t k = std::int64_t{first_row} - b; k <= std::int64_t{first_row} + b; ++k) {
        const std::uint8_t* row = src + std::clamp<std::int64_t>(k, 0, last) * stride;
        for (std::size_t j = i; j < row_bytes; ++j) sum[j] = static_cast<std::uint16_t>(sum[j] + row[j]);
    }
}

// Vertical box pass writing rows [first_row, end_row), row y to dst + (y - first_row) ×
// dst_stride, from the window sums for first_row, which it leaves as those for end_row.
// The sums of a whole row advance together, so the pass streams through memory row by
// row; a chunk's sums start at its own first row, reading the source rows above it.
void box_blur_columns(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t dst_stride,
                      std::size_t row_bytes, std::uint32_t height, const BoxWindow& window, std::uint32_t first_row,
                      std::uint32_t end_row, std::uint16_t* sum) {
    const std::int64_t b = window.b;
    const std::int64_t last = std::int64_t{height} - 1;
#if defined(__SSE2__)
    const VectorWindow vector(window.b);
    const __m128i zero = _mm_setzero_si128();
#endif
    for (std::int64_t y = first_row; y < end_row; ++y) {
        std::uint8_t* out = dst + (y - first_row) * dst_stride;
        const std::uint8_t* add = src + std::min(y + b + 1, last) * stride;
        const std::uint8_t* sub = src + std::max<std::int64_t>(y - b, 0) * stride;
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= row_bytes; i += 16) {
            const __m128i adds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
            const __m128i subs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i));
            __m128i* low_at = reinterpret_cast<__m128i*>(sum + i);
            __m128i* high_at = reinterpret_cast<__m128i*>(sum + i + 8);
            const __m128i low = _mm_loadu_si128(low_at);
            const __m128i high = _mm_loadu_si128(high_at);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_packus_epi16(vector.mean(low), vector.mean(high)));
            _mm_storeu_si128(low_at, _mm_sub_epi16(_mm_add_epi16(low, _mm_unpacklo_epi8(adds, zero)),
                                                   _mm_unpacklo_epi8(subs, zero)));
            _mm_storeu_si128(high_at, _mm_sub_epi16(_mm_add_epi16(high, _mm_unpackhi_epi8(adds, zero)),
                                                    _mm_unpackhi_epi8(subs, zero)));
        }
#endif
        for (; i < row_bytes; ++i) {
            out[i] = box_mean(sum[i], window);
            sum[i] = static_cast<std::uint16_t>(sum[i] + add[i] - sub[i]);
        }
    }
}

// The rows a chunk takes through both halves of a pass at a time.
constexpr std::uint32_t band_rows = 8;

// The rows of one chunk of a pass over `height` rows on `threads` threads. The chunks
// are a whole number per thread: with one chunk more than a multiple, the last round of
// every pass would keep one thread busy while the others wait for it.
constexpr std::uint32_t max_chunks_per_thread = 4;
std::uint32_t chunk_rows_for(std::uint32_t height, unsigned threads) {
    constexpr std::uint32_t min_chunk_rows = 128;
    threads = std::clamp(threads, 1u, blur_max_threads);
    const std::uint32_t per_thread =
        std::clamp<std::uint32_t>(height / min_chunk_rows / threads, 1, max_chunks_per_thread);
    const std::uint32_t wanted_chunks = threads < 2 ? 1 : threads * per_thread;
    return (height + wanted_chunks - 1) / wanted_chunks;
}

// No pass is cut into more chunks than ChunkRuns hands out.
static_assert(std::size_t{blur_max_threads} * max_chunks_per_thread <= ChunkRuns::max_chunks);

template <class T>
void grow(FreshBuffer<T>& buffer, std::size_t size) {
    if (buffer.size() < size) buffer = FreshBuffer<T>(size);
}

// A region buffer of `height` rows of `stride` bytes, and a band of rows and a row of
// window sums per job, replaced where they are smaller.
Status grow_buffers(BlurMemory& buffers, std::size_t stride, std::uint32_t height, std::size_t jobs) {
    try {
        grow(buffers.bands, jobs * band_rows * stride);
        grow(buffers.second, stride * height);
        grow(buffers.sums, jobs * stride);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a blur region");
    }
    return {};
}

Status blur_into(WorkerPool& pool, unsigned threads, std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                 PixelRect rect, std::uint32_t radius, std::uint64_t seed, std::span<std::uint8_t> destination,
                 std::size_t destination_stride, BlurMemory* memory) {
    if (radius < blur_min_radius || radius > blur_max_radius) return fail("blur radius outside 3 to 32");
    if (rect.width == 0 || rect.height == 0) return fail("empty blur rectangle");
    const std::uint64_t image_stride = std::uint64_t{image_width} * 4;
    const std::uint64_t image_rows = image_stride == 0 ? 0 : pixels.size() / image_stride;
    if (std::uint64_t{rect.x} + rect.width > image_width || std::uint64_t{rect.y} + rect.height > image_rows) {
        return fail("blur rectangle outside the image");
    }
    const std::size_t stride = std::size_t{rect.width} * 4;
    if (destination_stride < stride || destination.size() < (rect.height - 1) * destination_stride + stride) {
        return fail("blur destination too small");
    }

    const Region region{pixels.data(), static_cast<std::size_t>(image_stride), rect, stride};
    const BoxWindow window = box_window(box_radius_for(radius));
    const std::uint32_t h = rect.height;
    threads = std::clamp(threads, 1u, blur_max_threads);
    if (h == 1) threads = 1;
    // The bytes do not depend on where chunks begin (the window sums are exact, whether a
    // chunk carries them on from the one before or sums its first window afresh), so
    // passes are cut finer than one chunk per thread: a thread the system runs late then
    // simply takes fewer.
    const std::uint32_t chunk_rows = chunk_rows_for(h, threads);
    const std::size_t chunks = (h + chunk_rows - 1) / chunk_rows;
    ChunkRuns runs(chunks, threads);

    // Everything is allocated before the passes, so that running out of memory is an
    // error here and never an exception inside a worker.
    BlurMemory own;
    BlurMemory& buffers = memory ? *memory : own;
    if (Status grown = grow_buffers(buffers, stride, h, runs.jobs()); !grown) return grown;

    // Each pass is cut into the same chunks of destination rows; a pass starts when the
    // previous one has finished, so a chunk may read any row the previous pass wrote.
    auto each_chunk = [&](auto&& pass) {
        runs.run(pool, threads, [&](std::size_t chunk, std::size_t job, bool continuing) {
            const std::uint32_t first = static_cast<std::uint32_t>(chunk * chunk_rows);
            pass(first, std::min(h, first + chunk_rows), job, continuing);
        });
    };
    // A horizontal pass reads only its own rows, so it joins the pass before it in the
    // same chunk, a band of rows at a time through a scratch band of the job's own that
    // stays in the cache; only the vertical passes, which read rows of neighbouring
    // chunks, need the previous pass finished everywhere. A pass never writes a buffer
    // that another chunk may still be reading: the result's place serves as the second
    // buffer until the last pass writes the result there.
    std::uint8_t* b = buffers.second.data();
    std::uint8_t* c = destination.data();
    const std::size_t c_stride = destination_stride;
    std::uint16_t* sums = buffers.sums.data();
    // A job's window sums are left by its previous chunk as those of this chunk's first row.
    auto columns_then_rows = [&](const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to,
                                 std::size_t to_stride, std::uint32_t first, std::uint32_t end, std::size_t job,
                                 bool continuing) {
        std::uint16_t* sum = sums + job * stride;
        std::uint8_t* band = buffers.bands.data() + job * band_rows * stride;
        if (!continuing) start_column_sums(from, from_stride, stride, h, window, first, sum);
        for (std::uint32_t y = first; y < end; y += band_rows) {
            const std::uint32_t band_end = std::min(end, y + band_rows);
            box_blur_columns(from, from_stride, band, stride, stride, h, window, y, band_end, sum);
            box_blur_rows(band, stride, to + y * to_stride, to_stride, rect.width, window, 0, band_end - y);
        }
    };
    each_chunk([&](std::uint32_t first, std::uint32_t end, std::size_t, bool) {
        scatter_rows(region, seed, radius, c, c_stride, first, end);
        box_blur_rows(c, c_stride, b, stride, rect.width, window, first, end);
    });
    each_chunk([&](std::uint32_t first, std::uint32_t end, std::size_t job, bool continuing) {
        columns_then_rows(b, stride, c, c_stride, first, end, job, continuing);
    });
    each_chunk([&](std::uint32_t first, std::uint32_t end, std::size_t job, bool continuing) {
        columns_then_rows(c, c_stride, b, stride, first, end, job, continuing);
    });
    each_chunk([&](std::uint32_t first, std::uint32_t end, std::size_t job, bool continuing) {
        std::uint16_t* sum = sums + job * stride;
        if (!continuing) start_column_sums(b, stride, stride, h, window, first, sum);
        box_blur_columns(b, stride, c + first * c_stride, c_stride, stride, h, window, first, end, sum);
    });
    // Alpha needs no pass of its own: the scatter writes 255 and the mean of a window of
    // 255s is exactly 255, so every box pass keeps it.
    return {};
}

// The memory's first result when it suits `bytes`: large enough, and not so large that a
// small region would hold on to a screen's worth of memory for as long as its result is
// kept.
std::vector<std::uint8_t> take_first_result(BlurMemory* memory, std::size_t bytes) {
    if (!memory || memory->first_result.size() < bytes || memory->first_result.size() / 2 > bytes) return {};
    std::vector<std::uint8_t> result = std::exchange(memory->first_result, {});
    result.resize(bytes);  // smaller: nothing is written
    return result;
}

Result<std::vector<std::uint8_t>> blur_to_vector(WorkerPool& pool, unsigned threads,
                                                 std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                                 PixelRect rect, std::uint32_t radius, std::uint64_t seed,
                                                 BlurMemory* memory) {
    const std::size_t bytes = std::size_t{rect.width} * rect.height * 4;
    std::vector<std::uint8_t> out = take_first_result(memory, bytes);
    if (out.empty()) {
        try {
            // Making the result's pages present on the blur's threads costs less.
            out = prefaulted_bytes(pool, threads, bytes);
        } catch (const std::bad_alloc&) {
            return fail("out of memory for a blur region");
        } catch (const std::length_error&) {
            return fail("out of memory for a blur region");
        }
    }
    if (auto done =
            blur_into(pool, threads, pixels, image_width, rect, radius, seed, out, std::size_t{rect.width} * 4, memory);
        !done) {
        return fail(done.error());
    }
    return out;
}

// The pool and thread count for a rectangle; a pool without workers runs on the caller.
template <class Work>
auto with_threads_for(PixelRect rect, Work&& work) {
    const unsigned threads = blur_thread_count(std::uint64_t{rect.width} * rect.height);
    if (threads < 2) {
        WorkerPool caller_only(0);
        return work(caller_only, 1u);
    }
    return work(shared_worker_pool(), threads);
}

}  // namespace

std::uint32_t box_radius_for(std::uint32_t radius) {
    const double spread = 0.43 * static_cast<double>(radius);
    const double b = std::round((std::sqrt(4.0 * spread * spread + 1.0) - 1.0) / 2.0);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::clamp(b, 0.0, 1e9)));
}

Result<BlurMemory> prepare_blur_memory(std::uint32_t width, std::uint32_t height) {
    BlurMemory memory;
    if (width == 0 || height == 0) return memory;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const unsigned threads = std::clamp(blur_thread_count(pixels), 1u, blur_max_threads);
    if (threads > 1) (void)shared_worker_pool();
    const std::size_t stride = std::size_t{width} * 4;
    const std::uint32_t chunk_rows = chunk_rows_for(height, threads);
    const ChunkRuns runs((height + chunk_rows - 1) / chunk_rows, threads);
    if (Status grown = grow_buffers(memory, stride, height, runs.jobs()); !grown) return fail(grown.error());
    // The first touch, which is what this is for.
    std::memset(memory.bands.data(), 0, memory.bands.size());
    std::memset(memory.second.data(), 0, memory.second.size());
    std::fill(memory.sums.data(), memory.sums.data() + memory.sums.size(), std::uint16_t{0});
    try {
        memory.first_result = prefaulted_bytes(stride * height);
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a blur region");
    }
    return memory;
}

unsigned blur_thread_count(std::uint64_t pixel_count) { return job_threads(pixel_count, blur_parallel_min_pixels); }

Result<std::vector<std::uint8_t>> blur_region_on(WorkerPool& pool, unsigned threads,
                                                 std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                                 PixelRect rect, std::uint32_t radius, std::uint64_t seed,
                                                 BlurMemory* memory) {
    return blur_to_vector(pool, threads, pixels, image_width, rect, radius, seed, memory);
}

Result<std::vector<std::uint8_t>> blur_region(std::span<const std::uint8_t> pixels, std::uint32_t image_width,
                                              PixelRect rect, std::uint32_t radius, std::uint64_t seed,
                                              BlurMemory* memory) {
    return with_threads_for(rect, [&](WorkerPool& pool, unsigned threads) {
        return blur_to_vector(pool, threads, pixels, image_width, rect, radius, seed, memory);
    });
}

Status blur_region_into(std::span<const std::uint8_t> pixels, std::uint32_t image_width, PixelRect rect,
                        std::uint32_t radius, std::uint64_t seed, std::span<std::uint8_t> destination,
                        std::size_t destination_stride, BlurMemory* memory) {
    return with_threads_for(rect, [&](WorkerPool& pool, unsigned threads) {
        return blur_into(pool, threads, pixels, image_width, rect, radius, seed, destination, destination_stride,
                         memory);
    });
}

}  // namespace qv
