#include "core/png/split_inflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/memory/fresh_buffer.h"
#include "core/png/big_endian.h"
#include "core/threads/worker_pool.h"

namespace qv {
namespace split_inflate_parts {

// The farthest back a deflate stream may copy from.
constexpr std::size_t window_bytes = 32768;
// Output made per call of the inflater: the two runs of a piece are compared while it is
// still in the cache.
constexpr std::size_t slice_bytes = 128 * 1024;
// Read past the last byte a piece makes (a pixel is read as four bytes).
constexpr std::size_t output_pad = 16;
constexpr unsigned most_pieces = 16;
constexpr std::uint32_t adler_base = 65521;

// ---------------------------------------------------------------------------------------
// Reading bits

// At least 57 bits from `bit` on, the first in the lowest; zeros past the end.
inline std::uint64_t bits_at(std::span<const std::uint8_t> data, std::uint64_t bit) {
    const std::size_t byte = static_cast<std::size_t>(bit >> 3);
    std::uint64_t word = 0;
    if (byte + 8 <= data.size()) {
        std::memcpy(&word, data.data() + byte, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    } else {
        for (std::size_t i = byte; i < data.size(); ++i) word |= std::uint64_t{data[i]} << (8 * (i - byte));
    }
    return word >> (bit & 7);
}

struct BitReader {
    std::span<const std::uint8_t> data;
    std::uint64_t at;
    std::uint64_t end;

    // `count` bits (at most 57), or nothing past the end.
    std::optional<std::uint32_t> take(unsigned count) {
        if (end - at < count) return std::nullopt;
        const auto value = static_cast<std::uint32_t>(bits_at(data, at) & ((std::uint64_t{1} << count) - 1));
        at += count;
        return value;
    }
};

// A canonical prefix code as deflate describes it, decoded a bit at a time: headers are
// short, and most candidates are rejected before any is decoded.
struct PrefixCode {
    std::array<std::uint16_t, 16> count{};
    std::array<std::uint16_t, 320> symbol;  // only the entries of used codes are read
    unsigned longest = 0;
    int left = 0;  // codes the lengths leave unused, out of 2^15; negative when over-subscribed

    PrefixCode(const std::uint8_t* lengths, unsigned n) {
        for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
        int room = 1;
        for (unsigned length = 1; length < 16; ++length) {
            room = room * 2 - count[length];
            if (count[length] != 0) longest = length;
            if (room < 0) {
                left = -1;
                return;
            }
        }
        left = room;
        std::array<std::uint16_t, 16> offset{};
        for (unsigned length = 1; length < 15; ++length) offset[length + 1] = offset[length] + count[length];
        for (unsigned i = 0; i < n; ++i)
            if (lengths[i] != 0) symbol[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);
    }
    bool empty() const { return longest == 0; }
    bool complete() const { return left == 0 && !empty(); }
    // What inflaters take for the literal/length and distance codes: complete, or a
    // single code of one bit.
    bool acceptable() const { return left == 0 || (left > 0 && longest == 1); }

    std::optional<unsigned> decode(BitReader& in) const {
        int code = 0, first = 0, index = 0;
        for (unsigned length = 1; length <= longest; ++length) {
            const auto bit = in.take(1);
            if (!bit) return std::nullopt;
            code |= static_cast<int>(*bit);
            const int n = count[length];
            if (code - n < first) return symbol[static_cast<std::size_t>(index + code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return std::nullopt;
    }
};

constexpr std::uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---------------------------------------------------------------------------------------
// The two made-up windows: a byte that came from window position p is p's low byte in
// the first and, in the second, that plus one plus p's high byte (0 to 127), so that
// the two always differ and the pair gives p back.

struct Windows {
    std::array<std::uint8_t, window_bytes> a, b;
    Windows() {
        for (std::size_t p = 0; p < window_bytes; ++p) {
            a[p] = static_cast<std::uint8_t>(p);
            b[p] = static_cast<std::uint8_t>((p & 0xFF) + 1 + (p >> 8));
        }
    }
};

const Windows& windows() {
    static const Windows made;
    return made;
}

// The window position a byte that differs between the runs came from; nothing for a
// pair no position gives.
inline std::optional<std::uint16_t> window_position(std::uint8_t in_a, std::uint8_t in_b) {
    const unsigned high = static_cast<std::uint8_t>(in_b - in_a - 1);
    if (high >= window_bytes / 256) return std::nullopt;
    return static_cast<std::uint16_t>(high << 8 | in_a);
}

// ---------------------------------------------------------------------------------------
// The memory of the pieces, kept from one image to the next.

struct Dependent {
    std::uint32_t offset;    // in its piece
    std::uint32_t position;  // in the window before it
};

struct PieceMemory {
    std::vector<std::uint8_t> input;    // its bits moved to start on a byte, and an end of its own
    std::vector<std::uint8_t*> slices;  // of the arena, each full but the last
    std::vector<Dependent> dependents;
    std::unique_ptr<inflate_state> first, second;
    std::vector<std::uint8_t> second_output;  // the second run's window and its latest slice
};

// The pieces' output goes to slices of one arena, taken in whatever order the pieces
// need them: a piece may make almost nothing or almost the whole image, and the arena
// is never much larger than the image.
struct Workspace {
    std::mutex lock;
    std::vector<std::uint8_t> gathered;
    std::vector<PieceMemory> pieces;
    FreshBuffer<std::uint8_t> arena;
    // Made ready ahead for one image (a capture the editor waits for): given back once that
    // image is done, rather than held as long as the process runs.
    bool arena_for_one_image = false;
};

Workspace& workspace() {
    static Workspace kept;
    return kept;
}

// Streams that inflate to more than this many times their size are left to one thread.
constexpr std::size_t most_inflated_per_deflated = 16;

// An arena up to this size is kept whatever the image.
constexpr std::size_t always_kept_bytes = 16 << 20;

// Slices enough for the whole output, a part-filled last slice for every piece, and a
// slice that a piece may take when it had ended exactly at the end of one.
std::size_t arena_slices(std::size_t output_bytes, unsigned pieces) {
    return output_bytes / slice_bytes + 2 * std::size_t{pieces} + 1;
}

// Memory kept for a much larger image than this one is let go, so that one large image
// does not make the process hold its memory on.
void make_room(Workspace& work, std::size_t output_bytes, unsigned pieces) {
    const std::size_t needed = arena_slices(output_bytes, pieces) * slice_bytes + output_pad;
    const std::size_t held = work.arena.size();
    if (held < needed || (held / 2 > needed && held > always_kept_bytes)) {
        work.arena = FreshBuffer<std::uint8_t>();
        work.arena = FreshBuffer<std::uint8_t>(needed);
    }
    if (work.pieces.size() < pieces) work.pieces.resize(pieces);
    for (unsigned i = 0; i < pieces; ++i) {
        PieceMemory& piece = work.pieces[i];
        if (!piece.first) piece.first = std::make_unique<inflate_state>();
        if (i > 0 && !piece.second) piece.second = std::make_unique<inflate_state>();
        if (i > 0 && piece.second_output.size() < window_bytes + slice_bytes) {
            piece.second_output.resize(window_bytes + slice_bytes);
        }
    }
}

// ---------------------------------------------------------------------------------------
// One piece

struct Piece {
    std::uint64_t begin = 0, end = 0;  // bits of the deflate data
    bool last = false;
    PieceMemory* memory = nullptr;
    std::size_t made = 0;
    std::uint32_t adler = 1;

    std::uint8_t* at(std::size_t offset) const { return memory->slices[offset / slice_bytes] + offset % slice_bytes; }
    // Copies `count` of its bytes from `offset` on.
    void copy_out(std::size_t offset, std::size_t count, std::uint8_t* to) const {
        while (count > 0) {
            const std::size_t part = std::min(count, slice_bytes - offset % slice_bytes);
            std::memcpy(to, at(offset), part);
            to += part, offset += part, count -= part;
        }
    }
};

// The piece's bits from a byte boundary on. A piece that another follows gets a final
// empty stored block right behind its last bit: decoded right, it ends exactly there.
void copy_bits(std::span<const std::uint8_t> data, Piece& piece) {
    const std::uint64_t bits = piece.end - piece.begin;
    const std::size_t whole = static_cast<std::size_t>(bits / 8), size = static_cast<std::size_t>((bits + 7) / 8);
    std::vector<std::uint8_t>& input = piece.memory->input;
    const std::size_t ending = piece.last ? 0 : 1 + 4;  // the block's first byte may be a new one
    input.resize(size + ending + 1);
    const std::uint8_t* from = data.data() + piece.begin / 8;
    const unsigned shift = piece.begin % 8;
    const std::size_t available = data.size() - static_cast<std::size_t>(piece.begin / 8);
    std::size_t i = 0;
    if (shift == 0) {
        std::memcpy(input.data(), from, std::min(size, available));
        i = size;
    } else {
        for (; i + 9 <= available && i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, from + i, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            word = (word >> shift) | (std::uint64_t{from[i + 8]} << (64 - shift));
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            std::memcpy(input.data() + i, &word, 8);
        }
        for (; i < size; ++i) {
            const unsigned low = from[i] >> shift;
            const unsigned high = i + 1 < available ? from[i + 1] << (8 - shift) : 0;
            input[i] = static_cast<std::uint8_t>(low | high);
        }
    }
    std::fill(input.begin() + static_cast<std::ptrdiff_t>(size), input.end(), 0);
    if (bits % 8 != 0) input[whole] &= static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
    if (piece.last) {
        input.resize(size);
        return;
    }
    // BFINAL 1, BTYPE 00, then the rest of its byte, LEN 0 and NLEN 0xFFFF.
    input[whole] |= static_cast<std::uint8_t>(1u << (bits % 8));
    const std::size_t after = static_cast<std::size_t>((bits + 3 + 7) / 8);
    input.resize(after + 4);
    input[after] = input[after + 1] = 0;
    input[after + 2] = input[after + 3] = 0xFF;
}

// Bits of the piece's input that the inflater left unread.
std::uint64_t unread_bits(const inflate_state& state) {
    return std::uint64_t{state.avail_in} * 8 + static_cast<std::uint64_t>(std::max(state.read_in_length, 0));
}

// Whether the inflater stopped where the piece ends: at its made-up end, all of it read,
// or, for the last, in the last byte before the stream's trailer.
bool ended_right(const Piece& piece, const inflate_state& state) {
    if (state.block_state != ISAL_BLOCK_FINISH) return false;
    const std::uint64_t unread = unread_bits(state);
    if (!piece.last) return unread == 0;
    const std::uint64_t padding = piece.memory->input.size() * 8 - (piece.end - piece.begin);
    return unread >= padding && unread - padding < 8;
}

struct Shared {
    std::span<const std::uint8_t> data;
    std::size_t output_bytes = 0;
    unsigned most_dependent_per_1024 = 0;
    std::vector<Piece>* pieces = nullptr;
    std::uint8_t* arena = nullptr;
    std::size_t slices = 0;
    std::atomic<std::size_t> next_slice{0};
    std::atomic<bool> failed{false};

    // Where the piece's next bytes go, and how many may go there; nothing when the
    // output is already whole or the arena used up (a stream that makes too much).
    std::optional<std::span<std::uint8_t>> room(Piece& piece, std::size_t made) {
        const std::size_t left = output_bytes - made, in_slice = made % slice_bytes;
        if (left == 0) return std::nullopt;
        if (in_slice == 0) {
            const std::size_t slice = next_slice.fetch_add(1, std::memory_order_relaxed);
            if (slice >= slices) return std::nullopt;
            piece.memory->slices.push_back(arena + slice * slice_bytes);
        }
        return std::span<std::uint8_t>(piece.memory->slices.back() + in_slice, std::min(left, slice_bytes - in_slice));
    }
};

// Inflates the first piece, which knows its whole past.
bool inflate_first(Shared& shared, Piece& piece) {
    inflate_state& state = *piece.memory->first;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    state.next_in = piece.memory->input.data();
    state.avail_in = static_cast<std::uint32_t>(piece.memory->input.size());
    std::size_t made = 0;
    while (state.block_state != ISAL_BLOCK_FINISH) {
        if (shared.failed.load(std::memory_order_relaxed)) return false;
        const auto room = shared.room(piece, made);
        if (!room) return false;
        state.next_out = room->data();
        state.avail_out = static_cast<std::uint32_t>(room->size());
        if (isal_inflate(&state) < 0) return false;
        const std::size_t now = room->size() - state.avail_out;
        if (now == 0 && state.block_state != ISAL_BLOCK_FINISH) return false;  // ran out of data
        piece.adler = isal_adler32(piece.adler, room->data(), now);
        made += now;
    }
    piece.made = made;
    return ended_right(piece, state);
}

// Notes the bytes where the two runs differ, at `offset` in the piece, with the window
// position each came from. False for a pair that no position gives.
bool note_dependents(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, std::size_t offset,
                     std::vector<Dependent>& dependents) {
    const auto note = [&](std::size_t at) {
        const auto position = window_position(a[at], b[at]);
        if (!position) return false;
        dependents.push_back({static_cast<std::uint32_t>(offset + at), *position});
        return true;
    };
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa == wb) continue;
        for (std::size_t j = i; j < i + 8; ++j)
            if (a[j] != b[j] && !note(j)) return false;
    }
    for (; i < count; ++i)
        if (a[i] != b[i] && !note(i)) return false;
    return true;
}

// Inflates a later piece over both made-up windows, a slice of each at a time, keeping
// the first run's bytes and noting where the second's differ.
bool inflate_later(Shared& shared, Piece& piece) {
    PieceMemory& memory = *piece.memory;
    inflate_state& one = *memory.first;
    inflate_state& two = *memory.second;
    const Windows& made_up = windows();
    for (inflate_state* state : {&one, &two}) {
        isal_inflate_init(state);
        state->crc_flag = ISAL_DEFLATE;
        state->next_in = memory.input.data();
        state->avail_in = static_cast<std::uint32_t>(memory.input.size());
    }
    if (isal_inflate_set_dict(&one, const_cast<std::uint8_t*>(made_up.a.data()), window_bytes) != ISAL_DECOMP_OK ||
        isal_inflate_set_dict(&two, const_cast<std::uint8_t*>(made_up.b.data()), window_bytes) != ISAL_DECOMP_OK)
        return false;
    memory.dependents.clear();
    std::uint8_t* const second = memory.second_output.data();
    const std::size_t second_room = memory.second_output.size();
    std::size_t made = 0, second_at = 0;
    // Once a whole window of output owes nothing to the unknown window, nothing after it
    // can: from then on the second run is not needed.
    bool both = true;
    std::optional<std::size_t> last_dependent;
    while (one.block_state != ISAL_BLOCK_FINISH) {
        if (shared.failed.load(std::memory_order_relaxed)) return false;
        const auto room = shared.room(piece, made);
        if (!room) return false;
        const std::size_t asked = room->size();
        one.next_out = room->data();
        one.avail_out = static_cast<std::uint32_t>(asked);
        if (isal_inflate(&one) < 0) return false;
        const std::size_t now = asked - one.avail_out;
        if (now == 0 && one.block_state != ISAL_BLOCK_FINISH) return false;
        const std::uint8_t* a = room->data();
        if (both) {
            // The second run's output is kept whole over the window it may copy from.
            if (second_room - second_at < asked) {
                std::memmove(second, second + second_at - window_bytes, window_bytes);
                second_at = window_bytes;
            }
            two.next_out = second + second_at;
            two.avail_out = static_cast<std::uint32_t>(asked);
            if (isal_inflate(&two) < 0) return false;
            if (now != asked - two.avail_out || one.block_state != two.block_state) return false;
            const std::uint8_t* b = second + second_at;
            if (!note_dependents(a, b, now, made, memory.dependents)) return false;
            const std::size_t share = std::max(made + now, shared.output_bytes / shared.pieces->size());
            if (memory.dependents.size() > share / 1024 * shared.most_dependent_per_1024 + 4096) return false;
            if (!memory.dependents.empty()) last_dependent = memory.dependents.back().offset;
            second_at += now;
            const std::size_t next = made + now;
            both = next < window_bytes || (last_dependent && *last_dependent >= next - window_bytes);
        }
        piece.adler = isal_adler32(piece.adler, a, now);
        made += now;
    }
    piece.made = made;
    return ended_right(piece, one);
}

bool inflate_piece(Shared& shared, std::size_t index) {
    Piece& piece = (*shared.pieces)[index];
    piece.memory->slices.clear();
    try {
        copy_bits(shared.data, piece);
        piece.memory->slices.reserve(shared.slices);
    } catch (const std::bad_alloc&) {
        return false;
    }
    try {
        return index == 0 ? inflate_first(shared, piece) : inflate_later(shared, piece);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Fills in the bytes of `piece` that came from before it, from the `window` bytes that
// precede it (`known` of them real: fewer only at the start of the stream).
bool resolve(Piece& piece, const std::uint8_t* window, std::size_t known) {
    AdlerChanges changes(piece.made);
    for (const Dependent& dependent : piece.memory->dependents) {
        if (dependent.position < window_bytes - known) return false;  // before the stream began
        const std::uint8_t real = window[dependent.position];
        std::uint8_t& byte = *piece.at(dependent.offset);
        changes.add(dependent.offset, int{real} - int{byte});
        byte = real;
    }
    piece.adler = changes.applied_to(piece.adler);
    return true;
}

// The last `window_bytes` of the output before piece `index`, into `window` (aligned to
// its end); how many there are.
std::size_t window_before(const std::vector<Piece>& pieces, std::size_t index, std::uint8_t* window) {
    std::size_t filled = 0;
    for (std::size_t k = index; k-- > 0 && filled < window_bytes;) {
        const Piece& before = pieces[k];
        const std::size_t take = std::min(window_bytes - filled, before.made);
        before.copy_out(before.made - take, take, window + window_bytes - filled - take);
        filled += take;
    }
    return filled;
}

// Where the pieces start: a dynamic block found at or after each of `count` - 1 points
// spread evenly over the data, searched on the pool.
std::vector<std::uint64_t> find_cuts(std::span<const std::uint8_t> data, std::uint64_t end_bit, unsigned count,
                                     WorkerPool& pool, unsigned threads) {
    std::vector<std::optional<std::uint64_t>> found(count - 1);
    pool.run(
        count - 1,
        [&](std::size_t i) {
            const std::uint64_t from = end_bit * (i + 1) / count, to = end_bit * (i + 2) / count;
            found[i] = find_dynamic_block_start(data, from, to);
        },
        threads);
    std::vector<std::uint64_t> cuts{0};
    for (const auto& cut : found)
        if (cut && *cut > cuts.back()) cuts.push_back(*cut);
    return cuts;
}

}  // namespace split_inflate_parts

bool is_dynamic_block_start(std::span<const std::uint8_t> data, std::uint64_t bit) {
    using namespace split_inflate_parts;
    const std::uint64_t end = std::uint64_t{data.size()} * 8;
    if (bit >= end || end - bit < 17) return false;
    const std::uint64_t head = bits_at(data, bit);
    if ((head & 7) != 4) return false;  // not the last block, dynamic codes
    const unsigned literals = ((head >> 3) & 31) + 257, distances = ((head >> 8) & 31) + 1;
    const unsigned code_lengths = ((head >> 13) & 15) + 4;
    if (literals > 286 || distances > 30) return false;
    if (end - bit - 17 < 3 * code_lengths) return false;
    std::uint8_t code_length_lengths[19] = {};
    const std::uint64_t packed = bits_at(data, bit + 17);
    for (unsigned i = 0; i < code_lengths; ++i) code_length_lengths[code_length_order[i]] = (packed >> (3 * i)) & 7;
    const PrefixCode code_length_code(code_length_lengths, 19);
    if (!code_length_code.complete()) return false;

    BitReader in{data, bit + 17 + 3 * code_lengths, end};
    std::uint8_t lengths[286 + 30] = {};
    const unsigned total = literals + distances;
    for (unsigned at = 0; at < total;) {
        const auto symbol = code_length_code.decode(in);
        if (!symbol) return false;
        if (*symbol < 16) {
            lengths[at++] = static_cast<std::uint8_t>(*symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        std::optional<std::uint32_t> extra;
        unsigned times = 0;
        if (*symbol == 16) {
            if (at == 0) return false;
            repeated = lengths[at - 1];
            extra = in.take(2), times = 3;
        } else if (*symbol == 17) {
            extra = in.take(3), times = 3;
        } else {
            extra = in.take(7), times = 11;
        }
        if (!extra) return false;
        times += *extra;
        if (times > total - at) return false;
        std::fill_n(lengths + at, times, repeated);
        at += times;
    }
    if (lengths[256] == 0) return false;
    const PrefixCode literal_code(lengths, literals);
    if (!literal_code.acceptable()) return false;
    const PrefixCode distance_code(lengths + literals, distances);
    return distance_code.empty() || distance_code.acceptable();
}

std::optional<std::uint64_t> find_dynamic_block_start(std::span<const std::uint8_t> data, std::uint64_t from,
                                                      std::uint64_t to) {
    using namespace split_inflate_parts;
    to = std::min(to, std::uint64_t{data.size()} * 8);
    for (std::uint64_t bit = from; bit < to; ++bit) {
        // Nearly every place fails on its first bits or on its code-length code, which are
        // tested here cheaply before the header is read whole.
        const std::uint64_t head = bits_at(data, bit);
        if ((head & 7) != 4 || ((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) continue;
        const unsigned code_lengths = ((head >> 13) & 15) + 4;
        std::uint64_t lengths = bits_at(data, bit + 17);
        unsigned room = 0;  // of 128, the longest code being 7 bits
        for (unsigned i = 0; i < code_lengths; ++i, lengths >>= 3)
            if (const unsigned length = lengths & 7; length != 0) room += 128u >> length;
        if (room == 128 && is_dynamic_block_start(data, bit)) return bit;
    }
    return std::nullopt;
}

std::uint32_t AdlerChanges::applied_to(std::uint32_t adler) const {
    using namespace split_inflate_parts;
    constexpr std::int64_t base = adler_base;
    const auto add = [](std::uint32_t sum, std::int64_t change) {
        return static_cast<std::uint32_t>(((sum + change % base) % base + base) % base);
    };
    return add(adler >> 16, weighted_) << 16 | add(adler & 0xFFFF, plain_);
}

void prepare_split_inflate(std::size_t output_bytes, unsigned pieces) {
    using namespace split_inflate_parts;
    pieces = std::clamp(pieces, 2u, most_pieces);
    Workspace& work = workspace();
    std::lock_guard guard(work.lock);
    make_room(work, output_bytes, pieces);
    (void)windows();
    prefault_for_writing(work.arena.data(), work.arena.size());
    work.arena_for_one_image = true;
}

std::size_t split_inflate_kept_bytes() {
    using namespace split_inflate_parts;
    Workspace& work = workspace();
    std::lock_guard guard(work.lock);
    return work.arena.size();
}

void end_split_inflate(SplitOutput output) {
    using namespace split_inflate_parts;
    if (!output.hold.owns_lock()) return;
    Workspace& work = workspace();
    if (!work.arena_for_one_image) return;
    work.arena_for_one_image = false;
    output.pieces.clear();
    work.arena = FreshBuffer<std::uint8_t>();
}

std::optional<SplitOutput> split_inflate(std::span<const std::span<const std::uint8_t>> parts, std::size_t output_bytes,
                                         WorkerPool& pool, const SplitInflateOptions& options) {
    using namespace split_inflate_parts;
    const unsigned wanted = std::min(options.pieces, most_pieces);
    if (wanted < 2 || output_bytes == 0 || output_bytes > UINT32_MAX) return std::nullopt;
    Workspace& work = workspace();
    std::unique_lock guard(work.lock, std::try_to_lock);
    if (!guard.owns_lock()) return std::nullopt;  // another image is using it: the caller's way is no slower
    // Memory made ready for one image is used up by this one, whether or not it inflates
    // in pieces.
    struct GiveBackUnlessKept {
        Workspace& work;
        bool kept = false;
        ~GiveBackUnlessKept() {
            if (kept || !work.arena_for_one_image) return;
            work.arena_for_one_image = false;
            work.arena = FreshBuffer<std::uint8_t>();
        }
    } give_back{work};

    std::span<const std::uint8_t> data;
    try {
        if (parts.size() == 1) {
            data = parts[0];
        } else {
            std::size_t size = 0;
            for (const auto& part : parts) size += part.size();
            work.gathered.resize(size);
            std::size_t at = 0;
            for (const auto& part : parts) {
                if (!part.empty()) std::memcpy(work.gathered.data() + at, part.data(), part.size());
                at += part.size();
            }
            data = work.gathered;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (data.size() <= 4) return std::nullopt;
    // A stream this dense is mostly long copies, which one thread inflates about as fast
    // as memory moves, and which run back across every cut: each piece would be
    // inflated twice and then have most of its bytes filled in one at a time.
    if (output_bytes / data.size() > most_inflated_per_deflated) return std::nullopt;
    const std::uint64_t end_bit = std::uint64_t{data.size() - 4} * 8;
    const std::uint32_t trailer = read_be32(data.data() + data.size() - 4);

    const unsigned threads = std::max(options.threads, 1u);
    const std::vector<std::uint64_t> cuts = find_cuts(data, end_bit, wanted, pool, threads);
    if (cuts.size() < 2) return std::nullopt;
    SplitOutput result;
    try {
        make_room(work, output_bytes, static_cast<unsigned>(cuts.size()));
        result.pieces.reserve(arena_slices(output_bytes, static_cast<unsigned>(cuts.size())));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::vector<Piece> pieces(cuts.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        pieces[k].begin = cuts[k];
        pieces[k].end = k + 1 < cuts.size() ? cuts[k + 1] : end_bit;
        pieces[k].last = k + 1 == cuts.size();
        pieces[k].memory = &work.pieces[k];
    }

    Shared shared;
    shared.data = data;
    shared.output_bytes = output_bytes;
    shared.most_dependent_per_1024 = options.most_dependent_per_1024;
    shared.pieces = &pieces;
    shared.arena = work.arena.data();
    shared.slices = arena_slices(output_bytes, static_cast<unsigned>(pieces.size()));
    pool.run(
        pieces.size(),
        [&](std::size_t index) {
            if (!shared.failed.load(std::memory_order_relaxed) && !inflate_piece(shared, index))
                shared.failed.store(true, std::memory_order_relaxed);
        },
        threads);
    if (shared.failed.load()) return std::nullopt;

    // In order, each piece's bytes from before it filled in from the pieces before it,
    // already complete.
    std::uint32_t adler = 1;
    std::size_t total = 0;
    std::array<std::uint8_t, window_bytes> window;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece& piece = pieces[k];
        if (k > 0 && !resolve(piece, window.data(), window_before(pieces, k, window.data()))) return std::nullopt;
        if (piece.made > output_bytes - total) return std::nullopt;
        adler = k == 0
                    ? piece.adler
                    : static_cast<std::uint32_t>(adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.made)));
        total += piece.made;
        for (std::size_t at = 0; at < piece.made; at += slice_bytes)
            result.pieces.emplace_back(piece.at(at), std::min(slice_bytes, piece.made - at));
    }
    if (total != output_bytes || adler != trailer) return std::nullopt;
    result.hold = std::move(guard);
    give_back.kept = true;  // until end_split_inflate
    return result;
}

}  // namespace qv
