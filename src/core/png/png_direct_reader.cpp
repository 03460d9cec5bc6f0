#include "core/png/png_direct_reader.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory/huge_pages.h"
#include "core/png/png_decoder.h"

namespace qv {
namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate packs at most 258 bytes into 2 bits: no valid stream expands more than this.
constexpr std::uint64_t deflate_max_ratio = 1032;
// The farthest back a deflate stream may copy from.
constexpr std::size_t deflate_window = 32768;
// Output handed to the inflater per call: small enough that the rows it completes are
// still in the cache when they are unfiltered.
constexpr std::size_t slice_bytes = 128 * 1024;
// An RGB pixel is read as four bytes: the buffer carries room after the last.
constexpr std::size_t row_pad = 16;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Chunk {
    const std::uint8_t* type;
    const std::uint8_t* data;
    std::uint32_t length;
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
    bool critical() const { return (type[0] & 0x20) == 0; }
};

// The chunk at `at`, whole, well named and with its CRC right; `at` moves past it.
std::optional<Chunk> next_chunk(std::span<const std::uint8_t> bytes, std::size_t& at) {
    if (bytes.size() - at < 12) return std::nullopt;
    const std::uint8_t* head = bytes.data() + at;
    const std::uint32_t length = be32(head);
    if (length > 0x7FFFFFFFu || length > bytes.size() - at - 12) return std::nullopt;
    for (int i = 4; i < 8; ++i)
        if (!is_letter(head[i])) return std::nullopt;
    if (crc32_gzip_refl(0, head + 4, std::uint64_t{length} + 4) != be32(head + 8 + length)) return std::nullopt;
    at += 12 + std::size_t{length};
    return Chunk{head + 4, head + 8, length};
}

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

// The Paeth predictor on 16-bit lanes.
inline __m128i paeth(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i sum = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
    const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i take_a = _mm_cmpeq_epi16(pa, smallest);
    const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, smallest));
    const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)), _mm_and_si128(take_c, c));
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

struct Header {
    std::uint32_t width;
    std::uint32_t height;
    unsigned bytes_per_pixel;  // 3 or 4
};

std::optional<Header> plain_header(const Chunk& chunk) {
    if (!chunk.is("IHDR") || chunk.length != 13) return std::nullopt;
    const std::uint8_t* d = chunk.data;
    const Header header{be32(d), be32(d + 4), d[9] == 2 ? 3u : 4u};
    if (header.width == 0 || header.height == 0 || header.width > png_max_side || header.height > png_max_side ||
        std::uint64_t{header.width} * header.height > png_max_pixels)
        return std::nullopt;
    // 8 bits per sample, RGB or RGBA, deflate, adaptive filtering, not interlaced.
    if (d[8] != 8 || (d[9] != 2 && d[9] != 6) || d[10] != 0 || d[11] != 0 || d[12] != 0) return std::nullopt;
    return header;
}

// The state of one decoding: the chunks, the inflater and the rows done.
struct Decoding {
    std::vector<Chunk> data;
    std::size_t next_data = 0;
    std::unique_ptr<inflate_state> state;
    std::uint64_t produced = 0;  // filtered bytes inflated so far

    std::uint32_t width = 0, height = 0;
    std::size_t row_bytes = 0;
    std::uint64_t filtered_bytes = 0;
    std::uint8_t* filtered = nullptr;
    std::uint8_t* pixels = nullptr;
    std::vector<std::uint8_t> sample_rows;  // two, each padded on both sides
};

// Feeds the next chunk when the current one is used up.
void feed(Decoding& d) {
    while (d.state->avail_in == 0 && d.next_data < d.data.size()) {
        d.state->next_in = const_cast<std::uint8_t*>(d.data[d.next_data].data);
        d.state->avail_in = d.data[d.next_data].length;
        ++d.next_data;
    }
}

// One slice of filtered rows; false when the stream is damaged or ends too early.
bool inflate_slice(Decoding& d) {
    feed(d);
    const std::uint64_t room = std::min<std::uint64_t>(slice_bytes, d.filtered_bytes - d.produced);
    d.state->next_out = d.filtered + d.produced;
    d.state->avail_out = static_cast<std::uint32_t>(room);
    const std::uint32_t input_before = d.state->avail_in;
    if (isal_inflate(d.state.get()) < 0) return false;
    const std::uint64_t made = room - d.state->avail_out;
    if (made == 0 && d.state->avail_in == input_before) return false;  // finished or out of data, rows missing
    d.produced += made;
    return true;
}

// Unfilters row after row as the slices that hold them are inflated. Deflate's history
// and PNG's filters both reach back across rows, so this stays on one thread.
template <int Bpp>
bool unfilter_rows(Decoding& d) {
    std::uint8_t* previous = d.sample_rows.data() + row_pad;
    std::uint8_t* current = previous + d.row_bytes + 2 * row_pad;
    for (std::uint32_t row = 0; row < d.height; ++row) {
        while (d.produced < std::uint64_t{row + 1} * (d.row_bytes + 1))
            if (!inflate_slice(d)) return false;
        const std::uint8_t* in = d.filtered + std::size_t{row} * (d.row_bytes + 1);
        if (in[0] > 4) return false;
        unfilter_row<Bpp>(in[0], in + 1, previous, current, d.row_bytes);
        samples_to_bgra<Bpp>(current, d.pixels + std::size_t{row} * d.width * 4, d.width);
        std::swap(previous, current);
    }
    return true;
}

// After the last row: the deflate data must end there, followed by the stream's 4-byte
// checksum (not checked: every chunk's CRC already was) and nothing else.
bool finish_stream(Decoding& d) {
    std::uint8_t beyond[16];
    while (d.state->block_state != ISAL_BLOCK_FINISH) {
        feed(d);
        d.state->next_out = beyond;
        d.state->avail_out = sizeof beyond;
        const std::uint32_t input_before = d.state->avail_in;
        if (isal_inflate(d.state.get()) < 0) return false;
        if (d.state->avail_out != sizeof beyond) return false;  // more rows than the header says
        if (d.state->block_state != ISAL_BLOCK_FINISH && d.state->avail_in == input_before) return false;
    }
    std::uint64_t left = d.state->avail_in + static_cast<std::uint64_t>(std::max(d.state->read_in_length, 0) / 8);
    for (std::size_t i = d.next_data; i < d.data.size(); ++i) left += d.data[i].length;
    return left == 4;
}

}  // namespace

std::optional<BgraImage> read_plain_png_bgra(std::span<const std::uint8_t> bytes,
                                             std::optional<std::pair<std::uint32_t, std::uint32_t>> expected) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), png_signature, 8) != 0) return std::nullopt;
    std::size_t at = 8;
    const auto first = next_chunk(bytes, at);
    if (!first) return std::nullopt;
    const auto header = plain_header(*first);
    if (!header) return std::nullopt;
    if (expected && (header->width != expected->first || header->height != expected->second)) return std::nullopt;

    // The chunks before the image data may only be ancillary ones, which carry nothing
    // the pixels depend on; the image data is the run of IDAT chunks that follows.
    std::vector<Chunk> data;
    std::uint64_t data_bytes = 0;
    try {
        while (true) {
            const auto chunk = next_chunk(bytes, at);
            if (!chunk) return std::nullopt;
            if (chunk->is("IDAT")) {
                data.push_back(*chunk);
                data_bytes += chunk->length;
                continue;
            }
            if (!data.empty()) break;
            if (chunk->critical()) return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    const std::uint32_t width = header->width, height = header->height;
    const std::size_t row_bytes = std::size_t{width} * header->bytes_per_pixel;
    const std::uint64_t filtered_bytes = std::uint64_t{row_bytes + 1} * height;
    const std::uint64_t image_bytes = std::uint64_t{width} * height * 4;
    if (filtered_bytes / deflate_max_ratio > data_bytes) return std::nullopt;

    // The stream's own two-byte header: deflate, a window of at most 32 KiB, no preset
    // dictionary. It must sit whole in the first chunk.
    if (data.front().length < 2) return std::nullopt;
    const std::uint8_t method = data.front().data[0], flags = data.front().data[1];
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || (flags & 0x20) != 0 || ((method << 8) | flags) % 31 != 0)
        return std::nullopt;

    // The filtered rows are inflated into the end of the image's own buffer, and each
    // row's pixels are written over data the rows before it no longer need: the data
    // starts far enough in that a row's pixels never reach its own data or the rows after
    // it, nor the window the inflater may still copy from.
    const std::int64_t ahead = std::int64_t{width} * 4;
    // Where row r's data must start, (r + 1) x 4 x width, against where it lies without a
    // lead, r x (row_bytes + 1), differ linearly in r: the first or the last row decides.
    const std::int64_t slope = std::int64_t{width} * 4 - static_cast<std::int64_t>(row_bytes + 1);
    const auto lead = static_cast<std::uint64_t>(std::max(ahead, ahead + slope * (std::int64_t{height} - 1)));
    const std::uint64_t buffer_bytes = lead + deflate_window + filtered_bytes + row_pad;
    Decoding decoding;
    BgraImage image;
    try {
        reserve_with_huge_pages(image.pixels, static_cast<std::size_t>(buffer_bytes));
        image.pixels.resize(static_cast<std::size_t>(buffer_bytes));
        decoding.sample_rows.assign(2 * (row_bytes + 2 * row_pad), 0);
        decoding.state = std::make_unique<inflate_state>();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    image.width = width;
    image.height = height;
    decoding.data = std::move(data);
    decoding.width = width;
    decoding.height = height;
    decoding.row_bytes = row_bytes;
    decoding.filtered_bytes = filtered_bytes;
    decoding.filtered = image.pixels.data() + lead + deflate_window;
    decoding.pixels = image.pixels.data();

    isal_inflate_init(decoding.state.get());
    decoding.state->crc_flag = ISAL_DEFLATE;
    decoding.state->next_in = const_cast<std::uint8_t*>(decoding.data.front().data + 2);
    decoding.state->avail_in = decoding.data.front().length - 2;
    decoding.next_data = 1;

    const bool unfiltered = header->bytes_per_pixel == 3 ? unfilter_rows<3>(decoding) : unfilter_rows<4>(decoding);
    if (!unfiltered || !finish_stream(decoding)) return std::nullopt;

    image.pixels.resize(static_cast<std::size_t>(image_bytes));
    return image;
}

}  // namespace qv
