#include "core/png/png_encoder.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "core/memory/fresh_buffer.h"
#include "core/png/png_chunks.h"
#include "core/threads/job_threads.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace {

// Deflate with a 32 KiB window and no preset dictionary; the level bits say "fastest".
constexpr std::uint8_t zlib_header[2] = {0x78, 0x01};

// Strips restart the compressor's window, which costs a little size; below this many raw
// bytes per strip that cost is no longer worth the parallelism.
constexpr std::size_t strip_min_bytes = 256 * 1024;
constexpr std::size_t max_strips = 32;
// The compressor counts its input in 32 bits: huge images take more strips than usual.
constexpr std::uint64_t strip_max_bytes = 1ull << 30;
// IDAT chunks are cut at this size so that no chunk length comes near the 2^31 limit.
constexpr std::size_t idat_max_bytes = 1 << 20;

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

void bgra_row_to_rgb(const std::uint8_t* bgra, std::uint8_t* rgb, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, bgra += 4, rgb += 3) {
        rgb[0] = bgra[2];
        rgb[1] = bgra[1];
        rgb[2] = bgra[0];
    }
}

inline std::uint32_t magnitude(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint8_t paeth_predictor(int a, int b, int c) {
    const int p = b - c;  // = estimate − a
    const int q = a - c;  // = estimate − b
    const int pa = p < 0 ? -p : p;
    const int pb = q < 0 ? -q : q;
    const int pc = (p + q) < 0 ? -(p + q) : p + q;
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Scratch for one strip: the raw rows and the five filtered candidates of a row. The raw
// rows carry 16 zero bytes in front, so the left neighbours of the first pixel read as 0
// as the format defines them, with no special case.
struct RowFilter {
    static constexpr std::size_t pad = 16;
    std::size_t row_bytes;  // 3 × width
    std::vector<std::uint8_t> previous_buffer, current_buffer;
    std::vector<std::uint8_t> candidates[5];  // filter byte + row_bytes each

    explicit RowFilter(std::size_t bytes)
        : row_bytes(bytes), previous_buffer(bytes + pad), current_buffer(bytes + pad) {
        for (auto& candidate : candidates) candidate.resize(bytes + 1);
    }
    std::uint8_t* previous() { return previous_buffer.data() + pad; }
    std::uint8_t* current() { return current_buffer.data() + pad; }
    void advance() { previous_buffer.swap(current_buffer); }

    // Filters the current row against the previous one and returns the chosen filtered
    // row: the first of none, sub, up, average, Paeth with the smallest sum of absolute
    // values (each filtered byte read as signed).
    const std::vector<std::uint8_t>& choose() {
        const std::uint8_t* raw = current();
        const std::uint8_t* up = previous();
        std::uint8_t* out[5];
        for (int f = None; f <= Paeth; ++f) out[f] = candidates[f].data() + 1;
        std::uint64_t sums[5] = {0, 0, 0, 0, 0};
        std::size_t i = filter_vectors(raw, up, out, sums);
        for (; i < row_bytes; ++i) {
            // The rows are padded in front: the left neighbours of the first pixel are the
            // zeros there. (Pointer arithmetic, since i − 3 wraps as an unsigned index.)
            const std::uint8_t x = raw[i], left = *(raw + i - 3), above = up[i], corner = *(up + i - 3);
            const std::uint8_t filtered[5] = {x, static_cast<std::uint8_t>(x - left),
                                              static_cast<std::uint8_t>(x - above),
                                              static_cast<std::uint8_t>(x - ((left + above) >> 1)),
                                              static_cast<std::uint8_t>(x - paeth_predictor(left, above, corner))};
            for (int f = None; f <= Paeth; ++f) {
                out[f][i] = filtered[f];
                sums[f] += magnitude(filtered[f]);
            }
        }
        int best = None;
        for (int f = Sub; f <= Paeth; ++f)
            if (sums[f] < sums[best]) best = f;
        candidates[best][0] = static_cast<std::uint8_t>(best);
        return candidates[best];
    }

    // The whole 16-byte blocks of the row; returns where the scalar rest begins.
    std::size_t filter_vectors(const std::uint8_t* raw, const std::uint8_t* up, std::uint8_t* const* out,
                               std::uint64_t* sums) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi8(1);
        __m128i totals[5] = {zero, zero, zero, zero, zero};
        // |v| of a byte read as signed is min(v, −v) read as unsigned.
        auto add_magnitudes = [&](__m128i& total, __m128i v) {
            total = _mm_add_epi64(total, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
        };
        // The Paeth predictor on eight 16-bit lanes.
        auto paeth8 = [&](__m128i a, __m128i b, __m128i c) {
            const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
            const __m128i sum = _mm_add_epi16(bc, ac);
            const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(_mm_setzero_si128(), bc));
            const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(_mm_setzero_si128(), ac));
            const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(_mm_setzero_si128(), sum));
            const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
            const __m128i take_a = _mm_cmpeq_epi16(pa, smallest);
            const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, smallest));
            const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)),
                                _mm_and_si128(take_c, c));
        };
        std::size_t i = 0;
        for (; i + 16 <= row_bytes; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i - 3));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i - 3));
            // floor((a + b) / 2): the rounding-up average minus the lost odd bit.
            const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            const __m128i paeth = _mm_packus_epi16(
                paeth8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero)),
                paeth8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero)));
            const __m128i filtered[5] = {x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b), _mm_sub_epi8(x, average),
                                         _mm_sub_epi8(x, paeth)};
            for (int f = None; f <= Paeth; ++f) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[f] + i), filtered[f]);
                add_magnitudes(totals[f], filtered[f]);
            }
        }
        for (int f = None; f <= Paeth; ++f) {
            std::uint64_t halves[2];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), totals[f]);
            sums[f] += halves[0] + halves[1];
        }
        return i;
#else
        (void)raw, (void)up, (void)out, (void)sums;
        return 0;
#endif
    }
};

// One strip of rows compressed on its own, framed as IDAT chunks.
struct Strip {
    std::vector<std::uint8_t> chunks;
    uLong adler = 1;
    std::size_t filtered_bytes = 0;
    std::optional<std::string> error;
};

void frame_as_idat(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& chunks) {
    reserve_present(chunks, size + (size / idat_max_bytes + 1) * 12);
    for (std::size_t at = 0; at < size; at += idat_max_bytes)
        append_png_chunk(chunks, "IDAT", {data + at, std::min(idat_max_bytes, size - at)});
}

// Rows of 4-byte B, G, R, X pixels with no padding; the fourth byte is never read.
struct PixelRows {
    const std::uint8_t* data;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t stride() const { return std::size_t{width} * 4; }
};

// Incompressible input falls back to stored blocks of at most 64 KiB, 5 bytes each of
// framing; the rest covers the block headers, the final flush and the zlib header. The
// compressor falls back to them only when its output would not fit this room, so the room
// is part of what the bytes depend on.
std::size_t compressed_room(std::size_t raw, bool first) {
    return raw + 5 * (raw / 65535 + 1) + 1024 + (first ? 2 : 0);
}

// How an image is cut into strips and how many threads take them: the strip count follows
// the image alone, so that the file does not depend on the machine.
struct StripPlan {
    std::uint32_t rows_per_strip;
    std::size_t strip_count;
    unsigned threads;
    std::size_t max_raw;  // the filtered bytes of the largest strip

    StripPlan(std::uint32_t width, std::uint32_t height) {
        // The filtered image data (a filter byte per row) must have a size zlib can count.
        const std::uint64_t raw_bytes = (std::uint64_t{width} * 3 + 1) * height;
        const std::size_t strips =
            std::max({std::clamp<std::size_t>(static_cast<std::size_t>(raw_bytes / strip_min_bytes), 1, max_strips),
                      static_cast<std::size_t>((raw_bytes + strip_max_bytes - 1) / strip_max_bytes)});
        rows_per_strip = static_cast<std::uint32_t>((height + strips - 1) / strips);
        strip_count = (height + rows_per_strip - 1) / rows_per_strip;
        threads = job_threads(strip_count);
        max_raw = (std::size_t{width} * 3 + 1) * rows_per_strip;
    }
    // A thread's working memory: the filtered rows, the compressed output and the
    // compressor's level buffer, sized for the largest strip.
    std::size_t scratch_bytes() const { return max_raw + compressed_room(max_raw, true) + ISAL_DEF_LVL1_DEFAULT; }
};

// One thread's working memory, used for every strip the thread compresses, so that fresh
// memory is touched once per thread rather than once per strip. Left uninitialised: only
// the bytes written are ever read.
struct StripScratch {
    std::uint8_t* filtered;
    std::uint8_t* compressed;
    std::uint8_t* level_buffer;

    StripScratch(std::uint8_t* memory, std::size_t max_raw)
        : filtered(memory),
          compressed(memory + max_raw),
          level_buffer(memory + max_raw + compressed_room(max_raw, true)) {}
};

// The filtered rows of a strip are deflated in one call at igzip's fastest level, which
// on screens is several times faster than zlib's fastest and compresses better. A strip
// other than the last ends byte-aligned after an empty stored block with no final bit
// and no reference back into it (a full flush), so the next strip continues the same
// stream with an empty history, and a decoder can inflate the strips on threads of their
// own. Only the compression starts afresh: a strip's first row is filtered against the
// row above it like every other row.
void encode_strip(const PixelRows& image, std::uint32_t first_row, std::uint32_t end_row, bool first, bool last,
                  const StripScratch& scratch, Strip& strip) {
    try {
        const std::size_t row_bytes = std::size_t{image.width} * 3;
        RowFilter filter(row_bytes);
        const std::size_t raw = (row_bytes + 1) * (end_row - first_row);
        std::uint8_t* const filtered = scratch.filtered;
        std::uint8_t* row_out = filtered;
        if (first_row > 0) {
            bgra_row_to_rgb(image.data + (first_row - 1) * image.stride(), filter.current(), image.width);
            filter.advance();
        }
        for (std::uint32_t row = first_row; row < end_row; ++row, row_out += row_bytes + 1) {
            bgra_row_to_rgb(image.data + row * image.stride(), filter.current(), image.width);
            const auto& chosen = filter.choose();
            std::memcpy(row_out, chosen.data(), chosen.size());
            filter.advance();
        }
        strip.adler = isal_adler32(1, filtered, raw);
        strip.filtered_bytes = raw;

        std::uint8_t* const data = scratch.compressed;
        std::size_t used = 0;
        if (first) {
            std::memcpy(data, zlib_header, 2);
            used = 2;
        }
        // Zeroed before its init: the init leaves part of the stream's state as it finds it,
        // and stack left over from earlier work changed which matches the compressor took.
        isal_zstream stream{};
        isal_deflate_stateless_init(&stream);
        stream.level = 1;
        stream.level_buf = scratch.level_buffer;
        stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
        stream.gzip_flag = IGZIP_DEFLATE;
        stream.flush = last ? NO_FLUSH : FULL_FLUSH;
        stream.end_of_stream = last ? 1 : 0;
        stream.next_in = filtered;
        stream.avail_in = static_cast<std::uint32_t>(raw);
        stream.next_out = data + used;
        stream.avail_out = static_cast<std::uint32_t>(compressed_room(raw, first) - used);
        if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0) {
            strip.error = "the PNG compressor failed";
            return;
        }
        used += stream.total_out;
        frame_as_idat(data, used, strip.chunks);
    } catch (const std::bad_alloc&) {
        strip.error = "out of memory while encoding a PNG";
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_bgra(const BgraImage& image, PngEncodeMemory memory) {
    if (!image.length_matches()) return fail("Invalid BGRA image dimensions or buffer length");
    return encode_png_bgrx(image.pixels, image.width, image.height, std::move(memory));
}

Result<std::vector<std::uint8_t>> encode_png_bgrx(std::span<const std::uint8_t> pixel_bytes, std::uint32_t width,
                                                  std::uint32_t height, PngEncodeMemory memory) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (width < 1 || width > BgraImage::max_drawable_width || height < 1 || height > BgraImage::max_drawable_height ||
        pixels > (1ull << 62) - 1 || pixel_bytes.size() / 4 != pixels || pixel_bytes.size() % 4 != 0) {
        return fail("Invalid BGRA image dimensions or buffer length");
    }
    const PixelRows image{pixel_bytes.data(), width, height};
    const StripPlan plan(width, height);
    // Prepared memory made for another size is left aside.
    if (memory.scratch_bytes != plan.scratch_bytes()) memory.scratch.clear();

    std::vector<Strip> results;
    try {
        results.resize(plan.strip_count);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while encoding a PNG");
    }
    // Each thread takes strips in turn until none is left, all of them in one scratch.
    std::atomic<std::size_t> next_strip{0};
    auto run_strips = [&](std::size_t thread) {
        std::uint8_t* const prepared = thread < memory.scratch.size() ? memory.scratch[thread].get() : nullptr;
        for (std::size_t index; (index = next_strip.fetch_add(1)) < plan.strip_count;) {
            // Without prepared memory each strip takes fresh memory and gives it back, as
            // the allocator then serves the next strips' buffers and outputs from memory it
            // keeps; one block held through the whole encoding made each strip's output a
            // mapping of its own (first 4K encoding on 2 CPUs 55.9 against 46.3 ms).
            std::unique_ptr<std::uint8_t[]> fresh;
            std::uint8_t* scratch = prepared;
            if (scratch == nullptr) {
                try {
                    fresh.reset(new std::uint8_t[plan.scratch_bytes()]);
                    scratch = fresh.get();
                } catch (const std::bad_alloc&) {
                    results[index].error = "out of memory while encoding a PNG";
                    continue;
                }
            }
            const std::uint32_t first = static_cast<std::uint32_t>(index * plan.rows_per_strip);
            const std::uint32_t end = std::min<std::uint32_t>(image.height, first + plan.rows_per_strip);
            encode_strip(image, first, end, index == 0, index + 1 == plan.strip_count,
                         StripScratch(scratch, plan.max_raw), results[index]);
        }
    };
    if (plan.threads < 2) {
        run_strips(0);
    } else {
        shared_worker_pool().run(plan.threads, run_strips, plan.threads);
    }

    uLong adler = 1;
    std::size_t total = png_signature.size() + 25 + 16 + 12;
    for (const Strip& strip : results) {
        if (strip.error) return fail(*strip.error);
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.filtered_bytes));
        total += strip.chunks.size();
    }

    std::vector<std::uint8_t> file;
    try {
        reserve_present(file, total);
        file.insert(file.end(), png_signature.begin(), png_signature.end());
        std::uint8_t header[13] = {};
        for (int i = 0; i < 4; ++i) {
            header[i] = static_cast<std::uint8_t>(image.width >> (24 - 8 * i));
            header[4 + i] = static_cast<std::uint8_t>(image.height >> (24 - 8 * i));
        }
        header[8] = 8;   // bits per sample
        header[9] = 2;   // truecolour
        header[10] = 0;  // deflate
        header[11] = 0;  // adaptive filtering
        header[12] = 0;  // not interlaced
        append_png_chunk(file, "IHDR", header);
        for (Strip& strip : results) {
            file.insert(file.end(), strip.chunks.begin(), strip.chunks.end());
            std::vector<std::uint8_t>().swap(strip.chunks);
        }
        // The stream's checksum is known only once every strip is done: it ends the data
        // in a chunk of its own.
        const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                         static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
        append_png_chunk(file, "IDAT", trailer);
        append_png_chunk(file, "IEND", {});
    } catch (const std::bad_alloc&) {
        return fail("out of memory while encoding a PNG");
    }
    return file;
}

PngEncodeMemory prepare_png_encode(std::uint32_t width, std::uint32_t height) {
    PngEncodeMemory memory;
    if (width < 1 || width > BgraImage::max_drawable_width || height < 1 || height > BgraImage::max_drawable_height)
        return memory;
    const StripPlan plan(width, height);
    // Rows of a varied little picture, no larger than the memory's largest strip.
    const std::uint32_t warm_width = std::min<std::uint32_t>(width, 256);
    const std::uint32_t warm_rows = std::min<std::uint32_t>(plan.rows_per_strip, 8);
    std::vector<std::uint8_t> warm_pixels;
    try {
        memory.scratch.resize(plan.threads);
        for (auto& scratch : memory.scratch) scratch.reset(new std::uint8_t[plan.scratch_bytes()]);
        warm_pixels.resize(std::size_t{warm_width} * warm_rows * 4);
    } catch (const std::bad_alloc&) {
        return {};
    }
    memory.scratch_bytes = plan.scratch_bytes();
    for (std::size_t i = 0; i < warm_pixels.size(); ++i) warm_pixels[i] = static_cast<std::uint8_t>(i * i >> 3);
    auto make_ready = [&](std::size_t thread) {
        std::uint8_t* const scratch = memory.scratch[thread].get();
        prefault_for_writing(scratch, memory.scratch_bytes);
        // A few rows compressed in that memory map the encoder's code and give the thread
        // its own allocator area, which the first encoding would otherwise pay for (1080p
        // in a fresh process: 200 fewer page faults).
        Strip warm;
        encode_strip(PixelRows{warm_pixels.data(), warm_width, warm_rows}, 0, warm_rows, true, true,
                     StripScratch(scratch, plan.max_raw), warm);
    };
    if (plan.threads < 2) {
        make_ready(0);
    } else {
        shared_worker_pool().run(plan.threads, make_ready, plan.threads);
    }
    return memory;
}

}  // namespace qv
