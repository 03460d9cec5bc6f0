#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qv {

class WorkerPool;

// One deflate stream that was written in one piece, inflated on several threads all the
// same. The compressed data is cut where a dynamic-Huffman block plainly begins, and each
// piece after the first is inflated without the 32 KiB it may copy from: twice, over two
// made-up windows whose bytes tell every window position apart, so that a byte the two
// runs agree on is known and one they disagree on names the window byte it copies. Once
// the piece before it is known, those bytes are filled in. A cut that was no block start,
// a piece that does not end where the next begins, or an output whose Adler-32 is not the
// stream's own all make the whole attempt fail, and the caller decodes the stream as
// before: nothing here ever accepts what a sequential inflater refuses.

struct SplitInflateOptions {
    unsigned pieces = 0;   // wanted (at least 2): fewer when fewer cuts are found
    unsigned threads = 0;  // of `pool`, counting the caller
    // A piece whose bytes copy more than this share of it (in 1024ths, past a first few
    // thousand) from the unknown window is left to the sequential inflater: noting and
    // filling them in would cost more than it saves.
    unsigned most_dependent_per_1024 = 512;
};

// The inflated bytes, in pieces that follow each other, each followed by at least 16
// readable bytes; they stay valid, and the next split inflating waits, while this is
// kept.
struct SplitOutput {
    std::vector<std::span<const std::uint8_t>> pieces;
    std::unique_lock<std::mutex> hold;
};

// Inflates the zlib stream whose deflate data and 4-byte trailer are the concatenation
// of `parts` (without the 2-byte stream header) into exactly `output_bytes` bytes. The
// bytes when the stream inflated whole, ended in its last byte before the trailer and
// matched the trailer's Adler-32; nothing for anything else, including memory that
// cannot be had.
std::optional<SplitOutput> split_inflate(std::span<const std::span<const std::uint8_t>> parts, std::size_t output_bytes,
                                         WorkerPool& pool, const SplitInflateOptions& options);

// Makes the memory the inflating of about `output_bytes` bytes needs ready before it is
// needed (fresh memory is slow to touch), for the next image only. Throws std::bad_alloc
// when memory runs out.
void prepare_split_inflate(std::size_t output_bytes, unsigned pieces);

// Done with the bytes: the next split inflating may go on, and memory made ready ahead
// by prepare_split_inflate is given back. Otherwise the memory is kept for the next image.
void end_split_inflate(SplitOutput output);

// The bytes of the pieces' memory kept for the next image.
std::size_t split_inflate_kept_bytes();

// Whether a dynamic-Huffman block that is not the last one begins at bit `bit` of `data`
// (bits counted from the least significant of each byte) and its header holds codes an
// inflater accepts: at most 286 literal/length and 30 distance codes, complete prefix
// codes (or the single code an inflater takes), an end-of-block code, repeats that
// neither start the lengths nor run past them.
bool is_dynamic_block_start(std::span<const std::uint8_t> data, std::uint64_t bit);

// The first bit in [from, to) where is_dynamic_block_start holds.
std::optional<std::uint64_t> find_dynamic_block_start(std::span<const std::uint8_t> data, std::uint64_t from,
                                                      std::uint64_t to);

// Changes to some bytes of a run of `length` bytes, gathered so that the run's Adler-32
// is brought up to date at once: each byte counts once in the plain sum, and once in
// every running sum from its own on.
class AdlerChanges {
public:
    explicit AdlerChanges(std::uint64_t length) : length_(length) {}
    // The byte at `index` grew by `delta` (shrank, when negative).
    void add(std::uint64_t index, int delta) {
        plain_ += delta;
        weighted_ += static_cast<std::int64_t>((length_ - index) % 65521) * delta;
    }
    std::uint32_t applied_to(std::uint32_t adler) const;

private:
    std::uint64_t length_;
    std::int64_t plain_ = 0, weighted_ = 0;
};

}  // namespace qv
