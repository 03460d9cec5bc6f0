#include "core/png/png_direct_reader.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/fresh_buffer.h"
#include "core/png/png_chunks.h"
#include "core/png/png_decoder.h"
#include "core/png/png_image_data.h"
#include "core/png/png_pipeline.h"
#include "core/png/png_unfilter.h"
#include "core/threads/available_cpus.h"
#include "core/threads/job_threads.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace {

using png_rows::row_pad;

// Deflate packs at most 258 bytes into 2 bits: no valid stream expands more than this.
constexpr std::uint64_t deflate_max_ratio = 1032;
// The farthest back a deflate stream may copy from.
constexpr std::size_t deflate_window = 32768;
// Output handed to the inflater per call: small enough that the rows it completes are
// still in the cache when they are unfiltered.
constexpr std::size_t slice_bytes = 128 * 1024;
// Below this many pixels an image is decoded on the calling thread alone.
constexpr std::uint64_t parallel_min_pixels = 262'144;
constexpr unsigned max_threads = 8;
// A thread keeps its decoding workspace up to this size for its next image.
constexpr std::size_t workspace_keep_bytes = 1 << 20;

struct Header {
    std::uint32_t width;
    std::uint32_t height;
    unsigned bytes_per_pixel;  // 3 or 4
};

// The IHDR data of a file the direct reader takes.
std::optional<Header> plain_header(const std::uint8_t* d) {
    const Header header{read_be32(d), read_be32(d + 4), d[9] == 2 ? 3u : 4u};
    if (header.width == 0 || header.height == 0 || header.width > png_max_side || header.height > png_max_side ||
        std::uint64_t{header.width} * header.height > png_max_pixels)
        return std::nullopt;
    // 8 bits per sample, RGB or RGBA, deflate, adaptive filtering, not interlaced.
    if (d[8] != 8 || (d[9] != 2 && d[9] != 6) || d[10] != 0 || d[11] != 0 || d[12] != 0) return std::nullopt;
    return header;
}

// The working memory of one thread's decoding, kept for its next one: fresh memory is
// slow to touch here, and these are touched whole on every image.
struct Workspace {
    std::unique_ptr<inflate_state> state;
    std::vector<std::uint8_t> filtered;  // the inflater's window, then rows still to unfilter
    std::vector<std::uint8_t> samples;   // two sample rows, each padded on both sides
    std::vector<std::uint8_t> input;     // a piece of a file
};

thread_local Workspace thread_workspace;

// The strips of one image decoded side by side. Only compression starts afresh in each
// strip: a strip's first row may be filtered against the previous strip's last. So the
// rows at a strip's start that depend on the row above wait, filtered, in their own
// pixels; they end at the first row filtered without the row above (None or Sub), from
// where the strip's rows, its last among them, depend on nothing before it. A second,
// short pass unfilters the waiting rows once the rows above them are known: only strips
// whose rows all waited hand their last row on in a chain.
struct Strips {
    enum : std::uint32_t { pending, last_row_known, failed };
    Strips(std::size_t count, std::size_t sample_stride, std::uint32_t height)
        : state(count),
          sums(count),
          waiting_rows(count, 0),
          filters(height),
          last_rows(count * sample_stride, 0),
          stride(sample_stride) {}
    std::vector<std::atomic<std::uint32_t>> state;
    struct Sum {
        std::uint32_t adler = 1;
        std::uint64_t bytes = 0;
    };
    std::vector<Sum> sums;                    // of each strip's inflated bytes
    std::vector<std::uint32_t> waiting_rows;  // at each strip's start
    std::vector<std::uint8_t> filters;        // the filter type of each waiting row
    std::vector<std::uint8_t> last_rows;      // each strip's last sample row, padded
    std::size_t stride;
    std::uint32_t trailer = 0;  // the stream's checksum, as the last strip found it

    std::uint8_t* last_row(std::size_t strip) { return last_rows.data() + strip * stride + row_pad; }
    // Waits until strip `strip` has handed its last row on; false when it failed first.
    bool wait_for(std::size_t strip) {
        std::uint32_t now;
        while ((now = state[strip].load(std::memory_order_acquire)) == pending) state[strip].wait(pending);
        return now == last_row_known;
    }
    void hand_on(std::size_t strip, std::uint32_t what) {
        state[strip].store(what, std::memory_order_release);
        state[strip].notify_all();
    }
};

// Unfilters `count` rows from `first_row` that were kept filtered in their own pixels
// (a row of samples is never larger than its pixels), with the filter types in
// `filters`, the row above the first being `above`; the last one's samples end in
// `previous` (and `current` is scratch). Each row is read whole before its pixels are
// written.
template <int Bpp>
void unfilter_waiting(Picture& picture, const std::uint8_t* filters, std::uint32_t count, std::uint32_t first_row,
                      const std::uint8_t* above, std::uint8_t*& previous, std::uint8_t*& current) {
    std::memcpy(previous, above, picture.row_bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* row = picture.pixels + std::size_t{first_row + i} * picture.width * 4;
        png_rows::unfilter_row<Bpp>(filters[i], row, previous, current, picture.row_bytes);
        png_rows::samples_to_bgra<Bpp>(current, row, picture.width);
        std::swap(previous, current);
    }
}

// Inflates a segment a slice at a time into the workspace, where the rows are unfiltered
// while still in the cache, and writes their pixels. With `strips`, the segment is strip
// `index` of them; without, the whole image. False when the data is damaged or the
// segment is not what it was taken for.
template <int Bpp>
bool decode_segment(Picture& picture, const Segment& segment, Workspace& work, Strips* strips, std::size_t index) {
    const std::size_t row_size = picture.row_bytes + 1;  // with its filter byte
    const std::size_t room = std::max(slice_bytes, row_size);
    const std::size_t capacity = deflate_window + 2 * room;
    const std::size_t sample_stride = picture.row_bytes + 2 * row_pad;
    if (work.filtered.size() < capacity + row_pad) {
        std::vector<std::uint8_t>().swap(work.filtered);
        work.filtered.resize(capacity + row_pad);
    }
    if (work.samples.size() < 2 * sample_stride) work.samples.assign(2 * sample_stride, 0);
    if (!work.state) work.state = std::make_unique<inflate_state>();

    // The first row of the image is unfiltered against zeros, and the pads in front of
    // both rows are the zero left neighbours of their first pixels: cleared, since the
    // workspace may hold an earlier image's rows.
    std::memset(work.samples.data(), 0, 2 * sample_stride);
    std::uint8_t* previous = work.samples.data() + row_pad;
    std::uint8_t* current = previous + sample_stride;

    inflate_state& state = *work.state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    SegmentInput input(picture, segment, state, work.input);
    std::uint64_t still_to_inflate = std::uint64_t{segment.end_row - segment.first_row} * row_size;
    std::uint8_t* const buffer = work.filtered.data();
    std::uint32_t adler = 1;
    std::size_t read = 0, written = 0;
    // Rows at the start of a strip that wait for the row above it, kept in their pixels.
    bool above_known = segment.first_row == 0;
    std::uint32_t waiting_rows = 0;
    for (std::uint32_t row = segment.first_row; row < segment.end_row; ++row) {
        if (picture.failed.load(std::memory_order_relaxed)) return false;
        while (written - read < row_size) {
            if (capacity - written < room) {
                // Only the rows not yet unfiltered and the window the inflater may copy
                // from are kept.
                const std::size_t from = std::min(read, written > deflate_window ? written - deflate_window : 0);
                std::memmove(buffer, buffer + from, written - from);
                read -= from;
                written -= from;
            }
            input.feed();
            if (input.damaged()) return false;
            const auto asked =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity - written, still_to_inflate));
            if (asked == 0) return false;
            state.next_out = buffer + written;
            state.avail_out = asked;
            const std::uint32_t input_before = state.avail_in;
            if (isal_inflate(&state) < 0) return false;
            const std::uint32_t made = asked - state.avail_out;
            if (made == 0 && state.avail_in == input_before) return false;  // finished or out of data, rows missing
            adler = isal_adler32(adler, buffer + written, made);
            written += made;
            still_to_inflate -= made;
        }
        const std::uint8_t* in = buffer + read;
        const int filter = in[0];
        if (filter > 4) return false;
        read += row_size;
        if (!above_known) {
            // None and Sub do not read the row above: from such a row on, the strip is
            // decoded on its own.
            if (filter <= 1) {
                above_known = true;
            } else {
                std::memcpy(picture.pixels + std::size_t{row} * picture.width * 4, in + 1, picture.row_bytes);
                strips->filters[row] = static_cast<std::uint8_t>(filter);
                ++waiting_rows;
                continue;
            }
        }
        png_rows::unfilter_row<Bpp>(filter, in + 1, previous, current, picture.row_bytes);
        png_rows::samples_to_bgra<Bpp>(current, picture.pixels + std::size_t{row} * picture.width * 4, picture.width);
        std::swap(previous, current);
    }
    if (strips) {
        // The strip's last row is the last one decoded, unless all its rows waited. The
        // waiting rows are unfiltered now when the row above them is already known, else
        // by the second pass.
        const bool all_waited = waiting_rows == segment.end_row - segment.first_row;
        if (!all_waited) {
            std::memcpy(strips->last_row(index), previous, picture.row_bytes);
            strips->hand_on(index, Strips::last_row_known);
        }
        if (waiting_rows > 0 && strips->state[index - 1].load(std::memory_order_acquire) == Strips::last_row_known) {
            unfilter_waiting<Bpp>(picture, &strips->filters[segment.first_row], waiting_rows, segment.first_row,
                                  strips->last_row(index - 1), previous, current);
            if (all_waited) {
                std::memcpy(strips->last_row(index), previous, picture.row_bytes);
                strips->hand_on(index, Strips::last_row_known);
            }
            waiting_rows = 0;
        }
        strips->waiting_rows[index] = waiting_rows;
    }
    if (!makes_nothing_more(input, state)) return false;
    if (!strips) {
        std::uint32_t trailer = 0;
        return ends_the_stream(input, state, trailer) && trailer == adler;
    }
    if (segment.last ? !ends_the_stream(input, state, strips->trailer) : !ends_between_blocks(input, state))
        return false;
    strips->sums[index] = {adler, std::uint64_t{segment.end_row - segment.first_row} * row_size};
    return true;
}

bool decode_segment_here(Picture& picture, const Segment& segment, unsigned bytes_per_pixel, Strips* strips,
                         std::size_t index) {
    Workspace& work = thread_workspace;
    bool done = false;
    try {
        done = bytes_per_pixel == 3 ? decode_segment<3>(picture, segment, work, strips, index)
                                    : decode_segment<4>(picture, segment, work, strips, index);
    } catch (const std::bad_alloc&) {
    }
    if (strips && !done) strips->hand_on(index, Strips::failed);
    // The rows of very wide images make the workspace large: that is not kept for the
    // life of the thread.
    if (work.filtered.size() + work.samples.size() + work.input.capacity() > workspace_keep_bytes) work = Workspace{};
    return done;
}

// Where the image data can be cut into segments. Our own encoder writes the image in
// strips of equal height, each deflated on its own with a full flush at its end (an empty
// stored block, 00 00 FF FF, that ends its last chunk). Anything else, or a guess that
// proves wrong while decoding, leaves the image to be decoded in one piece.
std::vector<Segment> strip_segments(std::span<const DataChunk> data, std::uint32_t height) {
    constexpr std::uint8_t flush_marker[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < data.size(); ++i) {
        const DataChunk& before = data[i - 1];
        if (before.length >= 4 && std::memcmp(before.tail, flush_marker, 4) == 0) cuts.push_back(i);
    }
    const std::size_t count = cuts.size() + 1;
    if (count < 2 || count > height) return {};
    const auto rows = static_cast<std::uint32_t>((height + count - 1) / count);
    if ((height + rows - 1) / rows != count) return {};
    std::vector<Segment> segments(count);
    for (std::size_t i = 0; i < count; ++i) {
        Segment& segment = segments[i];
        segment.first_chunk = i == 0 ? 0 : cuts[i - 1];
        segment.end_chunk = i + 1 < count ? cuts[i] : data.size();
        segment.skip = i == 0 ? 2 : 0;
        segment.first_row = static_cast<std::uint32_t>(i * rows);
        segment.end_row = std::min(height, segment.first_row + rows);
        segment.last = i + 1 == count;
    }
    return segments;
}

// Unfilters the rows that waited at the start of strip `index`, once the previous strip's
// last row is known; a strip whose rows all waited then hands its own last row on.
template <int Bpp>
bool unfilter_waiting_rows(Picture& picture, const Segment& segment, Strips& strips, std::size_t index) {
    const std::uint32_t count = strips.waiting_rows[index];
    if (count == 0) return true;
    const bool all_waited = count == segment.end_row - segment.first_row;
    if (!strips.wait_for(index - 1)) {
        if (all_waited) strips.hand_on(index, Strips::failed);
        return false;
    }
    Workspace& work = thread_workspace;
    const std::size_t sample_stride = picture.row_bytes + 2 * row_pad;
    if (work.samples.size() < 2 * sample_stride) work.samples.assign(2 * sample_stride, 0);
    std::memset(work.samples.data(), 0, 2 * sample_stride);
    std::uint8_t* previous = work.samples.data() + row_pad;
    std::uint8_t* current = previous + sample_stride;
    unfilter_waiting<Bpp>(picture, &strips.filters[segment.first_row], count, segment.first_row,
                          strips.last_row(index - 1), previous, current);
    if (all_waited) {
        std::memcpy(strips.last_row(index), previous, picture.row_bytes);
        strips.hand_on(index, Strips::last_row_known);
    }
    return true;
}

// Decodes the strips side by side; whether they all decoded and their checksums add up
// to the stream's.
bool decode_strips(Picture& picture, std::span<const Segment> segments, unsigned bytes_per_pixel, unsigned threads) {
    Strips strips(segments.size(), picture.row_bytes + 2 * row_pad, picture.height);
    WorkerPool& pool = shared_worker_pool();
    pool.run(
        segments.size(),
        [&](std::size_t i) {
            if (!decode_segment_here(picture, segments[i], bytes_per_pixel, &strips, i))
                picture.failed.store(true, std::memory_order_relaxed);
        },
        threads);
    if (picture.failed.load()) return false;
    uLong adler = 1;
    for (const Strips::Sum& sum : strips.sums)
        adler = adler32_combine(adler, sum.adler, static_cast<z_off_t>(sum.bytes));
    if (adler != strips.trailer) return false;
    // Strips are taken in order, so a strip waits only for one taken before it.
    std::atomic<bool> done{true};
    pool.run(
        segments.size(),
        [&](std::size_t i) {
            const bool ok = bytes_per_pixel == 3 ? unfilter_waiting_rows<3>(picture, segments[i], strips, i)
                                                 : unfilter_waiting_rows<4>(picture, segments[i], strips, i);
            if (!ok) done.store(false, std::memory_order_relaxed);
        },
        threads);
    return done.load();
}

// A PNG the direct reader takes, its chunks up to the image data checked and the image
// data found.
struct PlainPng {
    Header header;
    std::vector<DataChunk> data;
};

// The chunks up to the image data and the run of IDAT chunks, read as libpng reads them:
// nothing after the image data is looked at.
std::optional<PlainPng> plain_png(const PngSource& source,
                                  std::optional<std::pair<std::uint32_t, std::uint32_t>> expected) {
    // Only the heads and tails of the chunks are read here: a window of a few small chunks.
    std::vector<std::uint8_t> window_buffer;
    FileWindow window(window_buffer, 64 * 1024);
    auto read = [&](std::uint64_t at, void* out, std::size_t count) {
        return read_png_bytes(source, window, at, out, count);
    };
    // The signature and a whole IHDR chunk.
    std::uint8_t head[8 + 8 + 13 + 4];
    if (!read(0, head, sizeof head)) return std::nullopt;
    if (!has_png_signature(head) || read_be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0 ||
        png_crc(0, {head + 12, 17}) != read_be32(head + 29))
        return std::nullopt;
    const auto header = plain_header(head + 16);
    if (!header) return std::nullopt;
    if (expected && (header->width != expected->first || header->height != expected->second)) return std::nullopt;

    // The chunks before the image data may only be ancillary ones, which carry nothing the
    // pixels depend on (checked whole: libpng would only warn about a damaged one, which
    // is left to it). The image data is the run of IDAT chunks that follows.
    PlainPng png{*header, {}};
    std::uint64_t at = sizeof head;
    std::uint8_t chunk_head[8];
    while (true) {
        if (!read(at, chunk_head, 8)) return std::nullopt;
        const std::uint32_t length = read_be32(chunk_head);
        const PngChunk named{0, {chunk_head[4], chunk_head[5], chunk_head[6], chunk_head[7]}, {}, 0};
        if (!named.well_named() || length > png_chunk_max_length) return std::nullopt;
        if (named.is("IDAT")) break;
        if (named.critical() || !source.crc_matches(at + 4, length)) return std::nullopt;
        at += 12 + std::uint64_t{length};
    }
    std::uint64_t data_bytes = 0;
    try {
        // Each step reads the last four bytes of a chunk's data, its CRC and the head of
        // the next chunk at once. The run ends at anything but a whole IDAT chunk.
        std::uint8_t step[16];
        std::memcpy(step + 8, chunk_head, 8);
        while (true) {
            const std::uint32_t length = read_be32(step + 8);
            if (std::memcmp(step + 12, "IDAT", 4) != 0 || length > png_chunk_max_length ||
                source.size - at - 8 < std::uint64_t{length} + 4)
                break;
            DataChunk chunk{at + 8, length, {}};
            const std::uint64_t data_end = chunk.at + length;
            const bool next_read = length >= 4 ? read(data_end - 4, step, 16) : read(data_end + 4, step + 8, 8);
            if (length >= 4 && !next_read && !read(data_end - 4, step, 4)) break;
            if (length >= 4) std::memcpy(chunk.tail, step, 4);
            if (!next_read) std::memset(step + 8, 0, 8);
            png.data.push_back(chunk);
            data_bytes += length;
            at = data_end + 4;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    const std::uint64_t filtered_bytes =
        std::uint64_t{std::size_t{header->width} * header->bytes_per_pixel + 1} * header->height;
    if (png.data.empty() || filtered_bytes / deflate_max_ratio > data_bytes) return std::nullopt;

    // The stream's own two-byte header: deflate, no preset dictionary, and a window of
    // 32 KiB, the one igzip keeps. It must sit whole in the first chunk. (With a smaller
    // window, zlib's verdict on a copy from too far back depends on how libpng hands it
    // its output, so such a file is left to libpng.)
    const DataChunk& front = png.data.front();
    std::uint8_t zlib_head[2];
    if (front.length < 2 || !read(front.at, zlib_head, 2)) return std::nullopt;
    const std::uint8_t method = zlib_head[0], flags = zlib_head[1];
    if ((method & 0x0F) != 8 || (method >> 4) != 7 || (flags & 0x20) != 0 || ((method << 8) | flags) % 31 != 0)
        return std::nullopt;
    return png;
}

// The image the pixels are decoded into: the prepared pixels when they suit a large image
// (small ones, icons say, never take them), or new memory first touched on `threads`
// threads.
std::optional<BgraImage> pixels_for(const Header& header, unsigned threads, std::vector<std::uint8_t>&& prepared) {
    BgraImage image;
    const std::uint64_t image_bytes = std::uint64_t{header.width} * header.height * 4;
    if (std::uint64_t{header.width} * header.height >= parallel_min_pixels && prepared.size() >= image_bytes &&
        prepared.size() / 2 <= image_bytes) {
        prepared.resize(static_cast<std::size_t>(image_bytes));  // smaller: nothing is written
        image.pixels = std::move(prepared);
        image.width = header.width;
        image.height = header.height;
        return image;
    }
    try {
        // Making the pixels' pages present costs less spread over the threads.
        const auto bytes = static_cast<std::size_t>(image_bytes);
        image.pixels = threads > 1 ? prefaulted_bytes(shared_worker_pool(), threads, bytes) : prefaulted_bytes(bytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    image.width = header.width;
    image.height = header.height;
    return image;
}

void describe(Picture& picture, const PngSource& source, const PlainPng& png, BgraImage& image) {
    picture.source = &source;
    picture.data = png.data;
    picture.width = png.header.width;
    picture.height = png.header.height;
    picture.row_bytes = std::size_t{picture.width} * png.header.bytes_per_pixel;
    picture.pixels = image.pixels.data();
}

std::optional<BgraImage> read_plain(const PngSource& source, unsigned wanted_threads,
                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> expected,
                                    PngDecodeMemory&& memory) {
    const auto png = plain_png(source, expected);
    if (!png) return std::nullopt;
    const Header& header = png->header;
    // Unless told, a small image is decoded on the calling thread alone.
    const unsigned threads = wanted_threads == 0 ? (std::uint64_t{header.width} * header.height < parallel_min_pixels
                                                        ? 1u
                                                        : std::min(job_threads(), max_threads))
                                                 : std::min(wanted_threads, max_threads);
    auto image = pixels_for(header, threads, std::move(memory.pixels));
    if (!image) return std::nullopt;
    Picture picture;
    describe(picture, source, *png, *image);
    const unsigned bytes_per_pixel = header.bytes_per_pixel;
    if (threads > 1) {
        std::vector<Segment> segments;
        try {
            segments = strip_segments(png->data, header.height);
        } catch (const std::bad_alloc&) {
        }
        if (!segments.empty()) {
            bool decoded = false;
            try {
                decoded = decode_strips(picture, segments, bytes_per_pixel, threads);
            } catch (const std::bad_alloc&) {
            }
            if (decoded) return image;
            picture.failed.store(false);
        }
        // One stream (a file another program wrote), or strips that proved not to be ours.
        if (auto done = decode_pipelined(picture, bytes_per_pixel, pipeline_rows_per_batch(picture.row_bytes),
                                         pipeline_slots)) {
            if (!*done) return std::nullopt;
            return image;
        }
    }
    const Segment whole{0, png->data.size(), 2, 0, header.height, true};
    if (!decode_segment_here(picture, whole, bytes_per_pixel, nullptr, 0)) return std::nullopt;
    return image;
}

}  // namespace

Result<PngDecodeMemory> prepare_png_decode(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixel_count = std::uint64_t{width} * height;
    PngDecodeMemory memory;
    if (pixel_count == 0) return memory;
    if (pixel_count > png_max_pixels) return fail("PNG too large");
    if (pixel_count >= parallel_min_pixels && available_cpu_count().value_or(1) > 1) (void)shared_worker_pool();
    try {
        memory.pixels = prefaulted_bytes(static_cast<std::size_t>(pixel_count * 4));
    } catch (const std::bad_alloc&) {
        return fail("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " PNG");
    }
    return memory;
}

std::optional<BgraImage> read_plain_png_bgra(std::span<const std::uint8_t> bytes,
                                             std::optional<std::pair<std::uint32_t, std::uint32_t>> expected,
                                             PngDecodeMemory memory) {
    const PngSource source{bytes, -1, 0, bytes.size()};
    return read_plain(source, 0, expected, std::move(memory));
}

std::optional<BgraImage> read_plain_png_bgra_on(unsigned wanted_threads, std::span<const std::uint8_t> bytes,
                                                std::optional<std::pair<std::uint32_t, std::uint32_t>> expected) {
    const PngSource source{bytes, -1, 0, bytes.size()};
    return read_plain(source, wanted_threads, expected, {});
}

std::optional<BgraImage> read_plain_png_file(int fd, std::uint64_t start, std::uint64_t size, PngDecodeMemory memory) {
    const PngSource source{{}, fd, start, size};
    return read_plain(source, 0, std::nullopt, std::move(memory));
}

std::optional<BgraImage> read_plain_png_bgra_pipelined(std::span<const std::uint8_t> bytes,
                                                       std::uint32_t rows_per_batch, unsigned batches) {
    const PngSource source{bytes, -1, 0, bytes.size()};
    const auto png = plain_png(source, std::nullopt);
    if (!png) return std::nullopt;
    auto image = pixels_for(png->header, 1, {});
    if (!image) return std::nullopt;
    Picture picture;
    describe(picture, source, *png, *image);
    const auto done = decode_pipelined(picture, png->header.bytes_per_pixel, rows_per_batch, batches);
    if (!done || !*done) return std::nullopt;
    return image;
}

}  // namespace qv
