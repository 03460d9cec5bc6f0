#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::png_rows {

// Undoing PNG's row filters for 8-bit RGB (3 bytes a pixel) and RGBA (4) rows, and turning
// the samples into B, G, R, 255 pixels: the inner loops of every way of decoding.

// An RGB pixel is read as four bytes: a row's buffer carries room after the last.
inline constexpr std::size_t row_pad = 16;

// Rows are unfiltered into sample rows of their own (padded in front with zeros, the
// left neighbours of the first pixel, and behind for 4-byte accesses), which the next
// row is unfiltered against; each is then turned into B, G, R, 255 pixels.
inline std::uint8_t paeth_scalar(int a, int b, int c) {
    const int p = b - c, q = a - c;
    const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = (p + q) < 0 ? -(p + q) : p + q;
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

template <int Filter, int Bpp>
void unfilter_bytes(const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int a = *(out + i - Bpp), b = up[i], c = *(up + i - Bpp);
        int predicted = 0;
        if constexpr (Filter == 1) predicted = a;
        if constexpr (Filter == 2) predicted = b;
        if constexpr (Filter == 3) predicted = (a + b) >> 1;
        if constexpr (Filter == 4) predicted = paeth_scalar(a, b, c);
        out[i] = static_cast<std::uint8_t>(in[i] + predicted);
    }
}

#if defined(__SSE2__)
inline __m128i load_pixel(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
}

// The Paeth predictor on 16-bit lanes: b unless c is strictly nearer, and a unless b or c
// is strictly nearer than a. Each pixel waits for its left neighbour, so the steps that
// depend on a are kept few and short; pa does not depend on it at all.
inline __m128i paeth(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i sum = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
    const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_xor_si128(b, _mm_and_si128(_mm_xor_si128(b, c), take_c));
    const __m128i not_a = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
}

// The filters that predict from the left pixel, a pixel at a time with the left pixel
// carried in a register.
template <int Filter, int Bpp>
void unfilter_pixels(const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, std::size_t count) {
    const __m128i byte_mask = _mm_set1_epi16(0xFF);
    __m128i left = _mm_setzero_si128(), corner = _mm_setzero_si128();
    for (std::size_t i = 0; i < count; i += Bpp) {
        const __m128i filtered = load_pixel(in + i);
        __m128i predicted;
        if constexpr (Filter == 1) {
            predicted = left;
        } else {
            const __m128i above = load_pixel(up + i);
            if constexpr (Filter == 3) predicted = _mm_srli_epi16(_mm_add_epi16(left, above), 1);
            if constexpr (Filter == 4) predicted = paeth(left, above, corner);
            corner = above;
        }
        left = _mm_and_si128(_mm_add_epi16(filtered, predicted), byte_mask);
        const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(left, left));
        std::memcpy(out + i, &word, 4);
    }
}
#endif

template <int Filter, int Bpp>
void unfilter_from_left(const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, std::size_t count) {
#if defined(__SSE2__)
    unfilter_pixels<Filter, Bpp>(in, up, out, count);
#else
    unfilter_bytes<Filter, Bpp>(in, up, out, count);
#endif
}

template <int Bpp>
void unfilter_row(int filter, const std::uint8_t* in, const std::uint8_t* up, std::uint8_t* out, std::size_t count) {
    switch (filter) {
        case 0:
            std::memcpy(out, in, count);
            return;
        case 2: {
            std::size_t i = 0;
#if defined(__SSE2__)
            for (; i + 16 <= count; i += 16) {
                const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sum);
            }
#endif
            for (; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] + up[i]);
            return;
        }
        case 1:
            return unfilter_from_left<1, Bpp>(in, up, out, count);
        case 3:
            return unfilter_from_left<3, Bpp>(in, up, out, count);
        default:
            return unfilter_from_left<4, Bpp>(in, up, out, count);
    }
}

// R, G, B (and A) samples to B, G, R, 255 pixels. The sample rows are padded behind, so
// every pixel is read as one word, turned around and given its alpha.
template <int Bpp>
void samples_to_bgra(const std::uint8_t* samples, std::uint8_t* bgra, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, samples += Bpp, bgra += 4) {
        if constexpr (std::endian::native == std::endian::little) {
            std::uint32_t word;
            std::memcpy(&word, samples, 4);
            word = (__builtin_bswap32(word) >> 8) | 0xFF000000u;
            std::memcpy(bgra, &word, 4);
        } else {
            bgra[0] = samples[2], bgra[1] = samples[1], bgra[2] = samples[0], bgra[3] = 255;
        }
    }
}

}  // namespace qv::png_rows
