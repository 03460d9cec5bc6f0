#include "raster/present/frame_scaling.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {
namespace {

// A channel times a whole unit still fits the 16-bit sums of a window row's taps.
static_assert(255u * ScaleTaps::unit <= 0xFFFFu);
// Across, each tap's share is that sum times its weight, scaled by 2^7 / 2^16: a channel at
// 2^7 per step, a whole unit's weight (2^15 once scaled) still fitting an unsigned 16-bit lane.
constexpr int share_bits = 7;
static_assert(ScaleTaps::unit << share_bits <= 0xFFFFu + 1u && 255u * (1u << share_bits) <= 0xFFFFu);

#if defined(__SSE2__)
// Common tap counts are fixed at compile time (`Fixed`, 0 for any), so their loops unroll and
// their weights stay in registers.
template <std::uint32_t Fixed>
std::size_t weigh_rows_sse2(const std::uint8_t* const* rows, const std::uint16_t* weights, std::uint32_t count,
                            std::size_t n, std::uint16_t* sums) {
    const std::uint32_t taps = Fixed ? Fixed : count;
    __m128i fixed_weights[Fixed ? Fixed : 1];
    for (std::uint32_t t = 0; t < Fixed; ++t) fixed_weights[t] = _mm_set1_epi16(static_cast<short>(weights[t]));
    const __m128i zero = _mm_setzero_si128();
    std::size_t c = 0;
    for (; c + 16 <= n; c += 16) {
        __m128i lo = zero, hi = zero;
        for (std::uint32_t t = 0; t < taps; ++t) {
            const __m128i w = Fixed ? fixed_weights[t] : _mm_set1_epi16(static_cast<short>(weights[t]));
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + c));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + c), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + c + 8), hi);
    }
    return c;
}

// Per window pixel: eight lanes, the shares of its even taps' channels and of its odd ones'.
template <std::uint32_t Fixed>
__m128i column_shares(const std::uint16_t* s, const std::uint16_t* w, std::uint32_t tap_pairs) {
    const std::uint32_t pairs = Fixed ? Fixed : tap_pairs;
    __m128i total = _mm_setzero_si128();
    for (std::uint32_t p = 0; p < pairs; ++p) {
        const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p * 8));
        total =
            _mm_add_epi16(total, _mm_mulhi_epu16(taps, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + p * 8))));
    }
    return total;
}

// Two window pixels' channels from their shares, rounded to steps.
__m128i two_pixels(__m128i a, __m128i b) {
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(1 << (share_bits - 1))), share_bits);
}

template <std::uint32_t Fixed>
std::uint32_t weigh_columns_sse2(const std::uint16_t* sums, std::uint32_t span_first, const ScaleTaps* columns,
                                 const std::uint16_t* weights, std::uint32_t tap_pairs, std::uint32_t* out,
                                 std::uint32_t count) {
    auto shares = [&](std::uint32_t k) {
        return column_shares<Fixed>(sums + std::size_t{columns[k].first - span_first} * 4,
                                    weights + std::size_t{k} * tap_pairs * 8, tap_pairs);
    };
    const __m128i colour = _mm_set1_epi32(0x00FF'FFFF);
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i first = two_pixels(shares(i), shares(i + 1));
        const __m128i second = two_pixels(shares(i + 2), shares(i + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(_mm_packus_epi16(first, second), colour));
    }
    for (; i < count; ++i) {
        const __m128i one = two_pixels(shares(i), _mm_setzero_si128());
        out[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(one, one))) & 0x00FF'FFFFu;
    }
    return i;
}
#endif

// `sums[c]` = Σ weights[t] × rows[t][c] over `count` rows, for `n` bytes.
void weigh_rows(const std::uint8_t* const* rows, const std::uint16_t* weights, std::uint32_t count, std::size_t n,
                std::uint16_t* sums) {
    std::size_t c = 0;
#if defined(__SSE2__)
    switch (count) {
        case 1:
            c = weigh_rows_sse2<1>(rows, weights, count, n, sums);
            break;
        case 2:
            c = weigh_rows_sse2<2>(rows, weights, count, n, sums);
            break;
        case 3:
            c = weigh_rows_sse2<3>(rows, weights, count, n, sums);
            break;
        default:
            c = weigh_rows_sse2<0>(rows, weights, count, n, sums);
            break;
    }
#endif
    for (; c < n; ++c) {
        std::uint32_t sum = 0;
        for (std::uint32_t t = 0; t < count; ++t) sum += std::uint32_t{weights[t]} * rows[t][c];
        sums[c] = static_cast<std::uint16_t>(sum);
    }
}

// Each window pixel from the column sums of its taps, two taps at a time: `weights` holds,
// per window pixel and pair of taps, the pair's scaled weights four times over each.
void weigh_columns(const std::uint16_t* sums, std::uint32_t span_first, const ScaleTaps* columns,
                   const std::uint16_t* weights, std::uint32_t tap_pairs, std::uint32_t* out, std::uint32_t count) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    switch (tap_pairs) {
        case 1:
            i = weigh_columns_sse2<1>(sums, span_first, columns, weights, tap_pairs, out, count);
            break;
        case 2:
            i = weigh_columns_sse2<2>(sums, span_first, columns, weights, tap_pairs, out, count);
            break;
        default:
            i = weigh_columns_sse2<0>(sums, span_first, columns, weights, tap_pairs, out, count);
            break;
    }
#endif
    for (; i < count; ++i) {
        const std::uint16_t* s = sums + std::size_t{columns[i].first - span_first} * 4;
        const std::uint16_t* w = weights + std::size_t{i} * tap_pairs * 8;
        std::uint32_t word = 0;
        for (int c = 0; c < 3; ++c) {
            std::uint32_t total = 0;
            for (std::uint32_t t = 0; t < columns[i].count; ++t)
                total += (std::uint32_t{s[t * 4 + c]} * w[t / 2 * 8 + t % 2 * 4]) >> 16;
            word |= ((total + (1u << (share_bits - 1))) >> share_bits) << (8 * c);
        }
        out[i] = word;
    }
}

// Each window pixel the mean of the 2 × 2 frame pixels under it, rounded to nearest.
void halve_row(const std::uint8_t* top, const std::uint8_t* bottom, std::uint32_t* out, std::uint32_t count) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i colour = _mm_set1_epi32(0x00FF'FFFF);
    // Two frame pixels from each row make the sum of one window pixel, as four 16-bit lanes.
    auto pair_sums = [&](const std::uint8_t* a, const std::uint8_t* b) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
        return _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
    };
    for (; i + 4 <= count; i += 4) {
        const std::size_t at = std::size_t{i} * 8;
        const __m128i first = pair_sums(top + at, bottom + at);
        const __m128i second = pair_sums(top + at + 16, bottom + at + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(_mm_packus_epi16(first, second), colour));
    }
#endif
    for (; i < count; ++i) {
        const std::uint8_t* a = top + std::size_t{i} * 8;
        const std::uint8_t* b = bottom + std::size_t{i} * 8;
        std::uint32_t word = 0;
        for (int c = 0; c < 3; ++c) word |= ((std::uint32_t{a[c]} + a[c + 4] + b[c] + b[c + 4] + 2) >> 2) << (8 * c);
        out[i] = word;
    }
}

// Window pixels [first, end) along one axis whose value depends on frame pixels [begin, end).
struct Span {
    std::uint32_t first, end;
};

Span window_span(std::uint64_t begin, std::uint64_t end, std::uint32_t frame_len, std::uint32_t window_len) {
    begin = std::min<std::uint64_t>(begin, frame_len);
    end = std::clamp<std::uint64_t>(end, begin, frame_len);
    std::uint64_t first, last;
    if (window_len == frame_len) {
        first = begin;
        last = end;
    } else if (window_len > frame_len) {
        // The first window pixel whose nearest frame pixel lies at or after each edge.
        first = (begin * window_len + frame_len - 1) / frame_len;
        last = (end * window_len + frame_len - 1) / frame_len;
    } else {
        // Every window pixel whose stretch of the frame overlaps [begin, end).
        first = begin * window_len / frame_len;
        last = begin == end ? first : (end * window_len + frame_len - 1) / frame_len;
    }
    first = std::min<std::uint64_t>(first, window_len);
    last = std::clamp<std::uint64_t>(last, first, window_len);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

}  // namespace

std::uint32_t max_scale_taps(std::uint32_t frame_len, std::uint32_t window_len) {
    return window_len >= frame_len ? 1 : frame_len / window_len + 2;
}

ScaleTaps scale_taps(std::uint32_t frame_len, std::uint32_t window_len, std::uint32_t index, std::uint16_t* weights) {
    if (window_len >= frame_len) {
        weights[0] = ScaleTaps::unit;
        return {static_cast<std::uint32_t>(std::uint64_t{index} * frame_len / window_len), 1};
    }
    // Lengths in 1/window_len of a frame pixel: window pixel `index` covers [begin, end),
    // frame pixel j covers [j × window_len, (j + 1) × window_len).
    const std::uint64_t begin = std::uint64_t{index} * frame_len, end = begin + frame_len;
    const auto first = static_cast<std::uint32_t>(begin / window_len);
    const auto last = static_cast<std::uint32_t>((end - 1) / window_len);
    // Rounded from the running total, so the weights always add up to exactly one unit.
    std::uint64_t covered = 0;
    std::uint32_t given = 0;
    for (std::uint32_t j = first; j <= last; ++j) {
        const std::uint64_t from = std::max<std::uint64_t>(std::uint64_t{j} * window_len, begin);
        const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{j + 1} * window_len, end);
        covered += to - from;
        const auto upto = static_cast<std::uint32_t>((covered * ScaleTaps::unit + frame_len / 2) / frame_len);
        weights[j - first] = static_cast<std::uint16_t>(upto - given);
        given = upto;
    }
    return {first, last - first + 1};
}

FrameScaler::FrameScaler(const Pixmap& frame, std::uint32_t window_width, std::uint32_t window_height, std::uint32_t x,
                         std::uint32_t width)
    : frame_(frame),
      window_height_(window_height),
      x_(x),
      width_(width),
      halving_(frame.width == std::uint64_t{window_width} * 2 && frame.height == std::uint64_t{window_height} * 2) {
    if (halving_ || width == 0) return;
    const std::uint32_t most = max_scale_taps(frame.width, window_width);
    tap_pairs_ = (most + 1) / 2;
    columns_.resize(width);
    column_weights_.assign(std::size_t{width} * tap_pairs_ * 8, 0);
    std::vector<std::uint16_t> weights(most);
    for (std::uint32_t i = 0; i < width; ++i) {
        columns_[i] = scale_taps(frame.width, window_width, x + i, weights.data());
        std::uint16_t* pairs = column_weights_.data() + std::size_t{i} * tap_pairs_ * 8;
        for (std::uint32_t t = 0; t < columns_[i].count; ++t)
            for (int c = 0; c < 4; ++c)
                pairs[t / 2 * 8 + t % 2 * 4 + c] = static_cast<std::uint16_t>(weights[t] << share_bits);
    }
    // Taps only move right from one window column to the next.
    span_first_ = columns_.front().first;
    span_count_ = columns_.back().first + columns_.back().count - span_first_;
    // Unused taps weigh nothing but are read with the used ones: room for them past the span.
    sums_.assign((std::size_t{span_count_} + 2 * tap_pairs_) * 4, 0);
    row_weights_.resize(max_scale_taps(frame.height, window_height));
    row_starts_.resize(row_weights_.size());
}

void FrameScaler::row(std::uint32_t y, std::uint32_t* out) {
    const std::size_t stride = frame_.stride();
    if (halving_) {
        const std::uint8_t* top = frame_.pixels.data() + std::size_t{y} * 2 * stride + std::size_t{x_} * 8;
        halve_row(top, top + stride, out, width_);
        return;
    }
    if (width_ == 0) return;
    const ScaleTaps rows = scale_taps(frame_.height, window_height_, y, row_weights_.data());
    for (std::uint32_t t = 0; t < rows.count; ++t)
        row_starts_[t] = frame_.pixels.data() + std::size_t{rows.first + t} * stride + std::size_t{span_first_} * 4;
    weigh_rows(row_starts_.data(), row_weights_.data(), rows.count, std::size_t{span_count_} * 4, sums_.data());
    weigh_columns(sums_.data(), span_first_, columns_.data(), column_weights_.data(), tap_pairs_, out, width_);
}

PixelRect window_pixels_of(PixelRect r, std::uint32_t frame_width, std::uint32_t frame_height,
                           std::uint32_t window_width, std::uint32_t window_height) {
    const Span x = window_span(r.x, std::uint64_t{r.x} + r.width, frame_width, window_width);
    const Span y = window_span(r.y, std::uint64_t{r.y} + r.height, frame_height, window_height);
    return PixelRect{x.first, y.first, x.end - x.first, y.end - y.first};
}

}  // namespace qv
