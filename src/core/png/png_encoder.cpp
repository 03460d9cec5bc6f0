#include "core/png/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate with a 32 KiB window and no preset dictionary; the level bits say "fastest".
constexpr std::uint8_t zlib_header[2] = {0x78, 0x01};

// Strips restart the compressor's window, which costs a little size; below this many raw
// bytes per strip that cost is no longer worth the parallelism.
constexpr std::size_t strip_min_bytes = 512 * 1024;
constexpr std::size_t max_strips = 32;
// IDAT chunks are cut at this size so that no chunk length comes near the 2^31 limit.
constexpr std::size_t idat_max_bytes = 1 << 20;

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, out.data() + type_at, 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    put_u32(out, static_cast<std::uint32_t>(crc));
}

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

// Scratch for one strip: the raw rows and the four filtered candidates of a row.
struct RowFilter {
    std::size_t row_bytes;  // 3 × width
    std::vector<std::uint8_t> previous, current;
    std::vector<std::uint8_t> candidates[5];  // filter byte + row_bytes each

    explicit RowFilter(std::size_t bytes) : row_bytes(bytes), previous(bytes), current(bytes) {
        for (auto& candidate : candidates) candidate.resize(bytes + 1);
    }

    // Filters `current` against `previous` and returns the chosen filtered row: the first
    // of none, sub, up, average, Paeth with the smallest sum of absolute values.
    const std::vector<std::uint8_t>& choose() {
        const std::uint8_t* raw = current.data();
        const std::uint8_t* up = previous.data();
        const std::size_t n = row_bytes;
        std::uint8_t* f_none = candidates[None].data() + 1;
        std::uint8_t* f_sub = candidates[Sub].data() + 1;
        std::uint8_t* f_up = candidates[Up].data() + 1;
        std::uint8_t* f_avg = candidates[Average].data() + 1;
        std::uint8_t* f_paeth = candidates[Paeth].data() + 1;
        std::memcpy(f_none, raw, n);
        for (std::size_t i = 0; i < 3 && i < n; ++i) {
            f_sub[i] = raw[i];
            f_up[i] = static_cast<std::uint8_t>(raw[i] - up[i]);
            f_avg[i] = static_cast<std::uint8_t>(raw[i] - (up[i] >> 1));
            f_paeth[i] = static_cast<std::uint8_t>(raw[i] - up[i]);
        }
        for (std::size_t i = 3; i < n; ++i) {
            const std::uint8_t left = raw[i - 3], above = up[i], corner = up[i - 3];
            f_sub[i] = static_cast<std::uint8_t>(raw[i] - left);
            f_up[i] = static_cast<std::uint8_t>(raw[i] - above);
            f_avg[i] = static_cast<std::uint8_t>(raw[i] - ((left + above) >> 1));
            f_paeth[i] = static_cast<std::uint8_t>(raw[i] - paeth_predictor(left, above, corner));
        }
        std::uint32_t sums[5] = {0, 0, 0, 0, 0};
        for (int filter = None; filter <= Paeth; ++filter) {
            const std::uint8_t* bytes = candidates[filter].data() + 1;
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < n; ++i) sum += magnitude(bytes[i]);
            sums[filter] = sum;
        }
        int best = None;
        for (int filter = Sub; filter <= Paeth; ++filter)
            if (sums[filter] < sums[best]) best = filter;
        candidates[best][0] = static_cast<std::uint8_t>(best);
        return candidates[best];
    }
};

// One strip of rows compressed on its own, framed as IDAT chunks.
struct Strip {
    std::vector<std::uint8_t> chunks;
    uLong adler = 1;
    std::size_t filtered_bytes = 0;
    std::optional<std::string> error;
};

void frame_as_idat(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& chunks) {
    chunks.reserve(data.size() + (data.size() / idat_max_bytes + 1) * 12);
    for (std::size_t at = 0; at < data.size(); at += idat_max_bytes)
        put_chunk(chunks, "IDAT", data.data() + at, std::min(idat_max_bytes, data.size() - at));
}

void encode_strip(const BgraImage& image, std::uint32_t first_row, std::uint32_t end_row, bool first, bool last,
                  Strip& strip) {
    z_stream stream{};
    bool stream_open = false;
    try {
        const std::size_t row_bytes = std::size_t{image.width} * 3;
        RowFilter filter(row_bytes);
        if (first_row > 0)
            bgra_row_to_rgb(image.pixels.data() + (first_row - 1) * image.stride(), filter.previous.data(),
                            image.width);
        // Raw deflate: the one zlib header and trailer of the whole stream are written
        // around the strips.
        if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            strip.error = "zlib could not start";
            return;
        }
        stream_open = true;
        const std::size_t raw = (row_bytes + 1) * (end_row - first_row);
        std::vector<std::uint8_t> data(deflateBound(&stream, raw) + 16 + (first ? 2 : 0));
        std::size_t used = 0;
        if (first) {
            std::memcpy(data.data(), zlib_header, 2);
            used = 2;
        }
        for (std::uint32_t row = first_row; row < end_row; ++row) {
            bgra_row_to_rgb(image.pixels.data() + row * image.stride(), filter.current.data(), image.width);
            const auto& chosen = filter.choose();
            strip.adler = adler32_z(strip.adler, chosen.data(), chosen.size());
            stream.next_in = const_cast<Bytef*>(chosen.data());
            stream.avail_in = static_cast<uInt>(chosen.size());
            const bool final_row = row + 1 == end_row;
            const int flush = !final_row ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
            // deflateBound leaves room for everything, so this loop runs once per row; it
            // only guards against a compressor that would want more.
            while (true) {
                const std::size_t room = std::min<std::size_t>(data.size() - used, 1u << 30);
                if (room == 0) {
                    strip.error = "zlib output larger than its bound";
                    deflateEnd(&stream);
                    return;
                }
                stream.next_out = data.data() + used;
                stream.avail_out = static_cast<uInt>(room);
                const int status = deflate(&stream, flush);
                used += room - stream.avail_out;
                if (status == Z_STREAM_ERROR) {
                    strip.error = "zlib failed";
                    deflateEnd(&stream);
                    return;
                }
                const bool done = flush == Z_FINISH     ? status == Z_STREAM_END
                                  : flush == Z_NO_FLUSH ? stream.avail_in == 0
                                                        : stream.avail_out != 0;
                if (done) break;
            }
            filter.previous.swap(filter.current);
        }
        strip.filtered_bytes = raw;
        deflateEnd(&stream);
        stream_open = false;
        data.resize(used);
        frame_as_idat(data, strip.chunks);
    } catch (const std::bad_alloc&) {
        if (stream_open) deflateEnd(&stream);
        strip.error = "out of memory while encoding a PNG";
    }
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_bgra(const BgraImage& image) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (image.width < 1 || image.width > BgraImage::max_drawable_width || image.height < 1 ||
        image.height > BgraImage::max_drawable_height || pixels > (1ull << 62) - 1 || !image.length_matches()) {
        return fail("Invalid BGRA image dimensions or buffer length");
    }
    // The filtered image data (a filter byte per row) must have a size zlib can count.
    const std::uint64_t raw_bytes = (std::uint64_t{image.width} * 3 + 1) * image.height;

    // The strip count follows the image alone, so that the file does not depend on the
    // machine; the threads take strips as they finish earlier ones.
    const std::size_t strips =
        std::clamp<std::size_t>(static_cast<std::size_t>(raw_bytes / strip_min_bytes), 1, max_strips);
    const std::uint32_t rows_per_strip = static_cast<std::uint32_t>((image.height + strips - 1) / strips);
    const std::size_t strip_count = (image.height + rows_per_strip - 1) / rows_per_strip;

    std::vector<Strip> results;
    try {
        results.resize(strip_count);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while encoding a PNG");
    }
    auto run_strip = [&](std::size_t index) {
        const std::uint32_t first = static_cast<std::uint32_t>(index * rows_per_strip);
        const std::uint32_t end = std::min<std::uint32_t>(image.height, first + rows_per_strip);
        encode_strip(image, first, end, index == 0, index + 1 == strip_count, results[index]);
    };
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>({strip_count, available_cpu_count().value_or(1), 8}));
    if (threads < 2) {
        for (std::size_t i = 0; i < strip_count; ++i) run_strip(i);
    } else {
        std::atomic<std::size_t> next{0};
        shared_worker_pool().run(threads, [&](std::size_t) {
            for (std::size_t i; (i = next.fetch_add(1)) < strip_count;) run_strip(i);
        });
    }

    uLong adler = 1;
    std::size_t total = sizeof png_signature + 25 + 16 + 12;
    for (const Strip& strip : results) {
        if (strip.error) return fail(*strip.error);
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.filtered_bytes));
        total += strip.chunks.size();
    }

    std::vector<std::uint8_t> file;
    try {
        file.reserve(total);
        file.insert(file.end(), png_signature, png_signature + sizeof png_signature);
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
        put_chunk(file, "IHDR", header, sizeof header);
        for (Strip& strip : results) {
            file.insert(file.end(), strip.chunks.begin(), strip.chunks.end());
            std::vector<std::uint8_t>().swap(strip.chunks);
        }
        // The stream's checksum is known only once every strip is done: it ends the data
        // in a chunk of its own.
        const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                         static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
        put_chunk(file, "IDAT", trailer, sizeof trailer);
        put_chunk(file, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while encoding a PNG");
    }
    return file;
}

}  // namespace qv
