#include "core/png/png_direct_reader.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/memory/fresh_buffer.h"
#include "core/png/big_endian.h"
#include "core/png/png_decoder.h"
#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"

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
// Below this many pixels an image is decoded on the calling thread alone.
constexpr std::uint64_t parallel_min_pixels = 262'144;
constexpr unsigned max_threads = 8;
// A thread keeps its decoding workspace up to this size for its next image.
constexpr std::size_t workspace_keep_bytes = 1 << 20;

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
    const std::uint32_t length = read_be32(head);
    if (length > 0x7FFFFFFFu || length > bytes.size() - at - 12) return std::nullopt;
    for (int i = 4; i < 8; ++i)
        if (!is_letter(head[i])) return std::nullopt;
    if (crc32_gzip_refl(0, head + 4, std::uint64_t{length} + 4) != read_be32(head + 8 + length)) return std::nullopt;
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

struct Header {
    std::uint32_t width;
    std::uint32_t height;
    unsigned bytes_per_pixel;  // 3 or 4
};

std::optional<Header> plain_header(const Chunk& chunk) {
    if (!chunk.is("IHDR") || chunk.length != 13) return std::nullopt;
    const std::uint8_t* d = chunk.data;
    const Header header{read_be32(d), read_be32(d + 4), d[9] == 2 ? 3u : 4u};
    if (header.width == 0 || header.height == 0 || header.width > png_max_side || header.height > png_max_side ||
        std::uint64_t{header.width} * header.height > png_max_pixels)
        return std::nullopt;
    // 8 bits per sample, RGB or RGBA, deflate, adaptive filtering, not interlaced.
    if (d[8] != 8 || (d[9] != 2 && d[9] != 6) || d[10] != 0 || d[11] != 0 || d[12] != 0) return std::nullopt;
    return header;
}

// A stretch of the image data that inflates on its own into whole rows: where it starts
// and ends among the chunks, and the rows it makes.
struct Segment {
    std::size_t first_chunk = 0, end_chunk = 0;
    std::uint32_t skip = 0;  // bytes of its first chunk before it (the stream's header)
    std::uint32_t first_row = 0, end_row = 0;
    bool last = false;  // holds the end of the stream
};

// What the decoding of every segment of one image shares.
struct Picture {
    std::span<const Chunk> data;
    std::uint32_t width = 0, height = 0;
    std::size_t row_bytes = 0;
    std::uint8_t* pixels = nullptr;
    std::atomic<bool> failed{false};
};

// The working memory of one thread's decoding, kept for its next one: fresh memory is
// slow to touch here, and these are touched whole on every image.
struct Workspace {
    std::unique_ptr<inflate_state> state;
    std::vector<std::uint8_t> filtered;  // the inflater's window, then rows still to unfilter
    std::vector<std::uint8_t> samples;   // two sample rows, each padded on both sides
};

thread_local Workspace thread_workspace;

// The inflater reading the chunks of one segment.
struct SegmentInput {
    const Picture& picture;
    const Segment& segment;
    inflate_state& state;
    std::size_t next_chunk;

    // Feeds the next chunk when the current one is used up.
    void feed() {
        while (state.avail_in == 0 && next_chunk < segment.end_chunk) {
            const Chunk& chunk = picture.data[next_chunk];
            const std::uint32_t skip = next_chunk == segment.first_chunk ? segment.skip : 0;
            state.next_in = const_cast<std::uint8_t*>(chunk.data + skip);
            state.avail_in = chunk.length - skip;
            ++next_chunk;
        }
    }
    std::uint64_t bytes_left() const {
        std::uint64_t left = state.avail_in + static_cast<std::uint64_t>(std::max(state.read_in_length, 0) / 8);
        for (std::size_t i = next_chunk; i < segment.end_chunk; ++i) left += picture.data[i].length;
        return left;
    }
};

// The end of a segment that another follows: its last block is complete, not the final
// one, and ends exactly where its data does. The next segment then starts where an
// inflater of the whole stream would stand at a block boundary, and it inflated without
// reaching back before its own start (igzip refuses that), so it made the same bytes.
bool ends_between_blocks(SegmentInput& input) {
    input.feed();
    const inflate_state& s = input.state;
    // igzip may already have begun the next block's header when the data ran out: with no
    // bit of it read, that is the same place.
    const bool between = s.block_state == ISAL_BLOCK_NEW_HDR || s.block_state == ISAL_BLOCK_HDR;
    return input.bytes_left() == 0 && between && s.read_in_length == 0 && s.tmp_in_size == 0 &&
           s.copy_overflow_length == 0 && s.write_overflow_len == 0 && s.bfinal == 0;
}

// After the last row: the deflate data must end there, followed by the stream's 4-byte
// checksum (not checked: every chunk's CRC already was) and nothing else.
bool ends_the_stream(SegmentInput& input) {
    inflate_state& s = input.state;
    std::uint8_t beyond[16];
    while (s.block_state != ISAL_BLOCK_FINISH) {
        input.feed();
        s.next_out = beyond;
        s.avail_out = sizeof beyond;
        const std::uint32_t input_before = s.avail_in;
        if (isal_inflate(&s) < 0) return false;
        if (s.avail_out != sizeof beyond) return false;  // more rows than the header says
        if (s.block_state != ISAL_BLOCK_FINISH && s.avail_in == input_before) return false;
    }
    return input.bytes_left() == 4;
}

// Inflates a segment a slice at a time into the workspace, where the rows are unfiltered
// while still in the cache, and writes their pixels. False when the data is damaged or
// the segment is not what it was taken for.
template <int Bpp>
bool decode_segment(Picture& picture, const Segment& segment, Workspace& work) {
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
    // workspace may hold an earlier image's rows. A later segment's first row must not
    // depend on the row above it, which another thread decodes.
    std::memset(work.samples.data(), 0, 2 * sample_stride);
    std::uint8_t* previous = work.samples.data() + row_pad;
    std::uint8_t* current = previous + sample_stride;

    inflate_state& state = *work.state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    SegmentInput input{picture, segment, state, segment.first_chunk};
    std::uint64_t still_to_inflate = std::uint64_t{segment.end_row - segment.first_row} * row_size;
    std::uint8_t* const buffer = work.filtered.data();
    std::size_t read = 0, written = 0;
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
            const auto asked =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity - written, still_to_inflate));
            if (asked == 0) return false;
            state.next_out = buffer + written;
            state.avail_out = asked;
            const std::uint32_t input_before = state.avail_in;
            if (isal_inflate(&state) < 0) return false;
            const std::uint32_t made = asked - state.avail_out;
            if (made == 0 && state.avail_in == input_before) return false;  // finished or out of data, rows missing
            written += made;
            still_to_inflate -= made;
        }
        const std::uint8_t* in = buffer + read;
        const int filter = in[0];
        if (filter > 4) return false;
        if (row == segment.first_row && row > 0 && filter > 1) return false;
        unfilter_row<Bpp>(filter, in + 1, previous, current, picture.row_bytes);
        samples_to_bgra<Bpp>(current, picture.pixels + std::size_t{row} * picture.width * 4, picture.width);
        std::swap(previous, current);
        read += row_size;
    }
    return segment.last ? ends_the_stream(input) : ends_between_blocks(input);
}

bool decode_segment_here(Picture& picture, const Segment& segment, unsigned bytes_per_pixel) {
    Workspace& work = thread_workspace;
    bool done = false;
    try {
        done = bytes_per_pixel == 3 ? decode_segment<3>(picture, segment, work)
                                    : decode_segment<4>(picture, segment, work);
    } catch (const std::bad_alloc&) {
    }
    // The rows of very wide images make the workspace large: that is not kept for the
    // life of the thread.
    if (work.filtered.size() + work.samples.size() > workspace_keep_bytes) work = Workspace{};
    return done;
}

// Where the image data can be cut into segments. Our own encoder writes the image in
// strips of equal height, each deflated on its own with a full flush at its end (an empty
// stored block, 00 00 FF FF, that ends its last chunk) and its first row filtered
// without the row above it. Anything else, or a guess that proves wrong while decoding,
// leaves the image to be decoded in one piece.
std::vector<Segment> strip_segments(std::span<const Chunk> data, std::uint32_t height) {
    constexpr std::uint8_t flush_marker[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < data.size(); ++i) {
        const Chunk& before = data[i - 1];
        if (before.length >= 4 && std::memcmp(before.data + before.length - 4, flush_marker, 4) == 0) cuts.push_back(i);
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

// Memory made ready by prepare_png_decode for the next decode: fresh memory is slow to
// touch here, and a decode waits for every page it touches first.
std::mutex prepared_lock;
std::vector<std::uint8_t> prepared_pixels;
std::vector<std::uint8_t> prepared_ring;  // the batches of a stream in one piece
std::vector<std::uint8_t> prepared_file;  // the file's bytes

std::vector<std::uint8_t> take_kept(std::vector<std::uint8_t>& kept) {
    std::lock_guard guard(prepared_lock);
    return std::exchange(kept, {});
}

// The prepared buffer cut to `bytes`, or an empty one when it was smaller; taken either
// way, so that memory prepared for an image that never came is not held on.
std::vector<std::uint8_t> take_prepared(std::vector<std::uint8_t>& kept, std::size_t bytes) {
    std::vector<std::uint8_t> taken = take_kept(kept);
    if (taken.size() < bytes) return {};
    taken.resize(bytes);  // smaller: nothing is written
    return taken;
}

std::vector<std::uint8_t> ring_for(std::size_t bytes) {
    std::vector<std::uint8_t> ring = take_prepared(prepared_ring, bytes);
    if (ring.empty()) ring.resize(bytes);
    return ring;
}

// One stream that cannot be cut decoded on two threads: one inflates the rows into a
// ring of batches, the other unfilters them and writes their pixels, a batch behind.
// Unfiltering a row needs only the row above it, so the two never wait for each other
// but when the ring is full or empty.
//
// The inflater keeps the window it copies from itself, as any streaming inflater does,
// so each batch is inflated into its slot of the ring on its own.
//
// One thread inflates, the other unfilters: each keeps its own state warm in its cache.
// The inflating thread also unfilters a batch when the ring is full and nobody else is
// unfiltering, so a thread alone (a worker that never came) decodes everything by turns,
// and no thread ever waits for work that only it could do.
class Pipeline {
public:
    Pipeline(Picture& picture, std::uint32_t rows_per_batch, unsigned slots)
        : picture_(picture),
          row_size_(picture.row_bytes + 1),
          rows_per_batch_(std::clamp<std::uint32_t>(rows_per_batch, 1, picture.height)),
          batches_((picture.height + rows_per_batch_ - 1) / rows_per_batch_),
          slots_(std::max(slots, 2u)),
          slot_bytes_(rows_per_batch_ * row_size_ + row_pad),
          ring_(ring_for(slots_ * slot_bytes_)),
          samples_(2 * (picture.row_bytes + 2 * row_pad)),
          state_(std::make_unique<inflate_state>()),
          whole_{0, picture.data.size(), 2, 0, picture.height, true},
          input_{picture, whole_, *state_, 0} {
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_DEFLATE;
        previous_ = samples_.data() + row_pad;
        current_ = previous_ + picture.row_bytes + 2 * row_pad;
    }

    // Takes part, as the inflating thread or the unfiltering one, until the image is
    // decoded or found damaged; false when damaged.
    template <int Bpp>
    bool take_part(bool inflating) {
        while (true) {
            const std::uint32_t seen = events_.load(std::memory_order_acquire);
            if (failed_.load(std::memory_order_acquire)) return false;
            if (consumed_.load(std::memory_order_acquire) == batches_) return true;
            bool progressed = false;
            if (inflating) progressed = inflate_while_room();
            // The inflating thread takes one batch at a time, so as to go back to its own
            // work as soon as there is room.
            if (!progressed && unfiltering_.try_lock()) {
                progressed = unfilter_ready<Bpp>(inflating ? 1 : batches_);
                unfiltering_.unlock();
                // Only a thread that found the lock taken waits for its release, and only
                // while there was work under it: announcing an attempt that found nothing
                // would wake this very thread at once, round and round.
                if (progressed) announce();
            }
            if (!progressed) wait_for_event(seen);
        }
    }

private:
    std::uint8_t* slot(std::uint32_t batch) { return ring_.data() + std::size_t{batch % slots_} * slot_bytes_; }
    std::uint32_t rows_of(std::uint32_t batch) const {
        return std::min(rows_per_batch_, picture_.height - batch * rows_per_batch_);
    }
    // A thread put to sleep can take a millisecond or two to run again on a virtual
    // machine whose processor went idle meanwhile, while the inflater makes a batch every
    // fifth of a millisecond: so a wait first watches for a while, when there is a
    // processor to spare for it.
    void wait_for_event(std::uint32_t seen) {
        if (watch_before_sleeping_) {
            const auto until = std::chrono::steady_clock::now() + watch_limit;
            while (events_.load(std::memory_order_acquire) == seen) {
#if defined(__SSE2__)
                for (int i = 0; i < 32; ++i) _mm_pause();
#endif
                if (std::chrono::steady_clock::now() >= until) break;
            }
        }
        events_.wait(seen, std::memory_order_acquire);
    }
    void announce() {
        events_.fetch_add(1, std::memory_order_release);
        events_.notify_all();
    }
    void fail() {
        failed_.store(true, std::memory_order_release);
        announce();
    }

    // Inflates batches while a slot is free. Whether it made any.
    bool inflate_while_room() {
        bool made_any = false;
        while (!failed_.load(std::memory_order_relaxed)) {
            const std::uint32_t batch = produced_.load(std::memory_order_relaxed);
            if (batch == batches_ || batch - consumed_.load(std::memory_order_acquire) == slots_) break;
            if (!inflate_batch(batch)) {
                fail();
                break;
            }
            produced_.store(batch + 1, std::memory_order_release);
            announce();
            made_any = true;
        }
        return made_any;
    }

    bool inflate_batch(std::uint32_t batch) {
        std::uint8_t* rows = slot(batch);
        std::uint32_t left = static_cast<std::uint32_t>(rows_of(batch) * row_size_);
        state_->next_out = rows;
        while (left > 0) {
            input_.feed();
            state_->avail_out = left;
            const std::uint32_t input_before = state_->avail_in;
            if (isal_inflate(state_.get()) < 0) return false;
            if (state_->avail_out == left && state_->avail_in == input_before) return false;
            left = state_->avail_out;
        }
        if (batch + 1 < batches_) return true;
        // After the last row the stream must end, with nothing more than its checksum.
        // Anything the inflater still makes goes to the pad behind the rows.
        while (state_->block_state != ISAL_BLOCK_FINISH) {
            input_.feed();
            state_->avail_out = row_pad;
            const std::uint32_t input_before = state_->avail_in;
            if (isal_inflate(state_.get()) < 0) return false;
            if (state_->avail_out != row_pad) return false;  // more rows than the header says
            if (state_->block_state != ISAL_BLOCK_FINISH && state_->avail_in == input_before) return false;
        }
        return input_.bytes_left() == 4;
    }

    // Unfilters up to `most` batches already inflated. Whether there was any.
    template <int Bpp>
    bool unfilter_ready(std::uint32_t most) {
        bool took_any = false;
        for (std::uint32_t taken = 0; taken < most && !failed_.load(std::memory_order_relaxed); ++taken) {
            const std::uint32_t batch = consumed_.load(std::memory_order_relaxed);
            if (batch == produced_.load(std::memory_order_acquire)) break;
            const std::uint8_t* in = slot(batch);
            const std::uint32_t first_row = batch * rows_per_batch_;
            for (std::uint32_t i = 0, rows = rows_of(batch); i < rows; ++i, in += row_size_) {
                if (in[0] > 4) {
                    fail();
                    return true;
                }
                unfilter_row<Bpp>(in[0], in + 1, previous_, current_, picture_.row_bytes);
                samples_to_bgra<Bpp>(current_, picture_.pixels + std::size_t{first_row + i} * picture_.width * 4,
                                     picture_.width);
                std::swap(previous_, current_);
            }
            consumed_.store(batch + 1, std::memory_order_release);
            announce();
            took_any = true;
        }
        return took_any;
    }

    Picture& picture_;
    const std::size_t row_size_;  // with its filter byte
    const std::uint32_t rows_per_batch_;
    const std::uint32_t batches_;
    const unsigned slots_;
    const std::size_t slot_bytes_;  // a batch of rows and a pad
    std::vector<std::uint8_t> ring_;
    std::vector<std::uint8_t> samples_;  // two sample rows, padded on both sides, zero at first
    std::uint8_t* previous_;
    std::uint8_t* current_;
    std::unique_ptr<inflate_state> state_;
    const Segment whole_;
    SegmentInput input_;
    std::mutex unfiltering_;
    std::atomic<std::uint32_t> produced_{0}, consumed_{0};  // batches
    std::atomic<std::uint32_t> events_{0};
    std::atomic<bool> failed_{false};
    static constexpr std::chrono::milliseconds watch_limit{1};
    const bool watch_before_sleeping_ = available_cpu_count().value_or(1) >= 2;
};

// Batches of about this size: large enough that handing one over is nothing beside its
// work, small enough that a batch is still in the cache when the other thread unfilters
// it.
constexpr std::size_t pipeline_batch_bytes = 256 * 1024;
constexpr unsigned pipeline_slots = 8;

std::uint32_t pipeline_rows_per_batch(std::size_t row_bytes) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, pipeline_batch_bytes / (row_bytes + 1)));
}

// Nothing when memory runs out; otherwise whether the image decoded.
std::optional<bool> decode_pipelined(Picture& picture, unsigned bytes_per_pixel, std::uint32_t rows_per_batch,
                                     unsigned slots) {
    std::optional<Pipeline> pipeline;
    try {
        pipeline.emplace(picture, rows_per_batch, slots);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::atomic<bool> damaged{false};
    shared_worker_pool().run(
        2,
        [&](std::size_t task) {
            const bool inflating = task == 0;
            const bool done =
                bytes_per_pixel == 3 ? pipeline->take_part<3>(inflating) : pipeline->take_part<4>(inflating);
            if (!done) damaged.store(true, std::memory_order_relaxed);
        },
        2);
    return !damaged.load();
}

}  // namespace

namespace {

// A PNG the direct reader takes, its chunks checked and its image data found.
struct PlainPng {
    Header header;
    std::vector<Chunk> data;
};

std::optional<PlainPng> plain_png(std::span<const std::uint8_t> bytes,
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
    PlainPng png{*header, {}};
    std::uint64_t data_bytes = 0;
    try {
        while (true) {
            const auto chunk = next_chunk(bytes, at);
            if (!chunk) return std::nullopt;
            if (chunk->is("IDAT")) {
                png.data.push_back(*chunk);
                data_bytes += chunk->length;
                continue;
            }
            if (!png.data.empty()) break;
            if (chunk->critical()) return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    const std::uint64_t filtered_bytes =
        std::uint64_t{std::size_t{header->width} * header->bytes_per_pixel + 1} * header->height;
    if (filtered_bytes / deflate_max_ratio > data_bytes) return std::nullopt;

    // The stream's own two-byte header: deflate, a window of at most 32 KiB, no preset
    // dictionary. It must sit whole in the first chunk.
    const Chunk& front = png.data.front();
    if (front.length < 2) return std::nullopt;
    const std::uint8_t method = front.data[0], flags = front.data[1];
    if ((method & 0x0F) != 8 || (method >> 4) > 7 || (flags & 0x20) != 0 || ((method << 8) | flags) % 31 != 0)
        return std::nullopt;
    return png;
}

// The prepared memory, which the next large decode takes whether or not it suits, so that
// memory prepared for an image that never came is not held for as long as the process
// runs; small images (icons, say) leave it to the image it was prepared for.
std::vector<std::uint8_t> take_prepared_pixels(std::uint64_t pixel_count) {
    if (pixel_count < parallel_min_pixels) return {};
    return take_kept(prepared_pixels);
}

// The image the pixels are decoded into, first touched on `threads` threads.
std::optional<BgraImage> pixels_for(const Header& header, unsigned threads) {
    BgraImage image;
    const std::uint64_t image_bytes = std::uint64_t{header.width} * header.height * 4;
    if (std::vector<std::uint8_t> prepared = take_prepared_pixels(std::uint64_t{header.width} * header.height);
        prepared.size() >= image_bytes && prepared.size() / 2 <= image_bytes) {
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

void describe(Picture& picture, const PlainPng& png, BgraImage& image) {
    picture.data = png.data;
    picture.width = png.header.width;
    picture.height = png.header.height;
    picture.row_bytes = std::size_t{picture.width} * png.header.bytes_per_pixel;
    picture.pixels = image.pixels.data();
}

}  // namespace

Status prepare_png_decode(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixel_count = std::uint64_t{width} * height;
    if (pixel_count == 0) return {};
    if (pixel_count > png_max_pixels) return fail("PNG too large");
    const auto bytes = static_cast<std::size_t>(pixel_count * 4);
    const bool large = pixel_count >= parallel_min_pixels;
    if (large && available_cpu_count().value_or(1) > 1) (void)shared_worker_pool();
    // A screen's PNG takes well under a byte a pixel; a stream in one piece goes through
    // the ring, whose batches hold a few rows each.
    const std::size_t row_bytes = std::size_t{width} * 4 + 1;
    struct Wanted {
        std::vector<std::uint8_t>& kept;
        std::size_t bytes;
    } const wanted[] = {
        {prepared_pixels, bytes},
        {prepared_file, large ? static_cast<std::size_t>(pixel_count) : 0},
        {prepared_ring, large ? pipeline_slots * (std::max(pipeline_batch_bytes, row_bytes) + row_pad) : 0},
    };
    for (const Wanted& w : wanted) {
        {
            std::lock_guard guard(prepared_lock);
            if (w.bytes == 0 || w.kept.size() == w.bytes) continue;
        }
        std::vector<std::uint8_t> made;
        try {
            made = prefaulted_bytes(w.bytes);
        } catch (const std::bad_alloc&) {
            return fail("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " PNG");
        }
        std::lock_guard guard(prepared_lock);
        w.kept = std::move(made);
    }
    return {};
}

std::vector<std::uint8_t> take_prepared_file_bytes(std::size_t bytes) { return take_prepared(prepared_file, bytes); }

std::optional<BgraImage> read_plain_png_bgra(std::span<const std::uint8_t> bytes,
                                             std::optional<std::pair<std::uint32_t, std::uint32_t>> expected) {
    return read_plain_png_bgra_on(available_cpu_count().value_or(1), bytes, expected);
}

std::optional<BgraImage> read_plain_png_bgra_on(unsigned wanted_threads, std::span<const std::uint8_t> bytes,
                                                std::optional<std::pair<std::uint32_t, std::uint32_t>> expected) {
    const auto png = plain_png(bytes, expected);
    if (!png) return std::nullopt;
    const Header& header = png->header;
    const unsigned threads = std::uint64_t{header.width} * header.height < parallel_min_pixels
                                 ? 1u
                                 : std::clamp(wanted_threads, 1u, max_threads);
    auto image = pixels_for(header, threads);
    if (!image) return std::nullopt;
    Picture picture;
    describe(picture, *png, *image);
    const unsigned bytes_per_pixel = header.bytes_per_pixel;
    if (threads > 1) {
        std::vector<Segment> segments;
        try {
            segments = strip_segments(png->data, header.height);
        } catch (const std::bad_alloc&) {
        }
        if (!segments.empty()) {
            shared_worker_pool().run(
                segments.size(),
                [&](std::size_t i) {
                    if (!decode_segment_here(picture, segments[i], bytes_per_pixel))
                        picture.failed.store(true, std::memory_order_relaxed);
                },
                threads);
            if (!picture.failed.load()) return image;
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
    if (!decode_segment_here(picture, whole, bytes_per_pixel)) return std::nullopt;
    return image;
}

std::optional<BgraImage> read_plain_png_bgra_pipelined(std::span<const std::uint8_t> bytes,
                                                       std::uint32_t rows_per_batch, unsigned batches) {
    const auto png = plain_png(bytes, std::nullopt);
    if (!png) return std::nullopt;
    auto image = pixels_for(png->header, 1);
    if (!image) return std::nullopt;
    Picture picture;
    describe(picture, *png, *image);
    const auto done = decode_pipelined(picture, png->header.bytes_per_pixel, rows_per_batch, batches);
    if (!done || !*done) return std::nullopt;
    return image;
}

}  // namespace qv
