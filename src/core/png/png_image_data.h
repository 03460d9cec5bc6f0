#pragma once

#include <isa-l/igzip_lib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// Where a PNG's bytes come from: memory, or a regular file read a piece at a time through
// a small buffer, so that a large file is never held whole beside its pixels.
struct PngSource {
    std::span<const std::uint8_t> memory;  // when fd < 0
    int fd = -1;
    std::uint64_t start = 0;  // the file offset of the signature
    std::uint64_t size = 0;   // bytes from there to the end

    // Copies `count` bytes at `at` (from the signature); false when they are not all there
    // or cannot be read.
    bool read(std::uint64_t at, void* out, std::size_t count) const;
    // Whether the CRC over the 4 type bytes at `at` and the `length` data bytes after them
    // equals the 4 bytes that follow.
    bool crc_matches(std::uint64_t type_at, std::uint32_t length) const;
};

// A regular file read forward through a buffer of a fixed size: bytes already in the
// buffer are served from it, any others refill it from where they start. Small chunks
// (libpng writes 8 KiB ones) then cost one read for many.
inline constexpr std::size_t png_file_window_bytes = 256 * 1024;

class FileWindow {
public:
    explicit FileWindow(std::vector<std::uint8_t>& buffer, std::size_t size = png_file_window_bytes)
        : buffer_(buffer), size_(size) {}
    // The `count` bytes (at most the window's size) at `at` from the signature; null when
    // they are not all there or cannot be read.
    const std::uint8_t* bytes(const PngSource& source, std::uint64_t at, std::size_t count);

private:
    std::vector<std::uint8_t>& buffer_;
    std::size_t size_;
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
};

// Copies `count` bytes at `at`, from memory or through `window`; false when they are not
// all there.
bool read_png_bytes(const PngSource& source, FileWindow& window, std::uint64_t at, void* out, std::size_t count);

// An IDAT chunk: where its data starts (from the signature), its length, and its last
// four data bytes (when it has as many), which tell where a strip of our own encoder ends.
struct DataChunk {
    std::uint64_t at = 0;
    std::uint32_t length = 0;
    std::uint8_t tail[4] = {};
};

// What the decoding of one image shares, whichever way it goes.
struct Picture {
    const PngSource* source = nullptr;
    std::span<const DataChunk> data;
    std::uint32_t width = 0, height = 0;
    std::size_t row_bytes = 0;  // samples, without the filter byte
    std::uint8_t* pixels = nullptr;
    std::atomic<bool> failed{false};
};

// A stretch of the image data that inflates on its own into whole rows: where it starts
// and ends among the chunks, and the rows it makes.
struct Segment {
    std::size_t first_chunk = 0, end_chunk = 0;
    std::uint32_t skip = 0;  // bytes of its first chunk before it (the stream's header)
    std::uint32_t first_row = 0, end_row = 0;
    bool last = false;  // holds the end of the stream
};

// The inflater reading the chunks of one segment, each chunk's CRC checked as it is
// read. A file is read through a window held in `buffer`.
class SegmentInput {
public:
    SegmentInput(const Picture& picture, const Segment& segment, inflate_state& state,
                 std::vector<std::uint8_t>& buffer)
        : picture_(picture), segment_(segment), state_(state), window_(buffer), next_chunk_(segment.first_chunk) {}

    // Gives the inflater more input when it has used up what it had; none when the
    // segment's data is all given or found damaged.
    void feed();
    // A chunk's CRC did not match, or the file could not be read.
    bool damaged() const { return damaged_; }
    // Bytes of the segment the inflater has not taken yet.
    std::uint64_t bytes_left() const;
    // After the deflate data: the 4 bytes that must follow it, and that must be all.
    bool take_trailer(std::uint32_t& value);

private:
    void start_chunk(std::size_t index);
    void read_piece();

    const Picture& picture_;
    const Segment& segment_;
    inflate_state& state_;
    FileWindow window_;
    std::size_t next_chunk_;
    // The chunk being read from a file.
    std::uint64_t read_at_ = 0;
    std::uint64_t chunk_left_ = 0;
    std::uint32_t crc_ = 0;
    std::uint32_t skip_ = 0;
    bool damaged_ = false;
};

// The inflater already stopped after the segment's last row: whether the rest of its data
// makes no more bytes (more image data than the rows would be refused), running it on
// until it finishes the stream or has nothing left.
bool makes_nothing_more(SegmentInput& input, inflate_state& state);

// The end of a segment that another follows: its last block is complete, not the final
// one, and ends exactly where its data does. The next segment then starts where an
// inflater of the whole stream would stand at a block boundary.
bool ends_between_blocks(SegmentInput& input, const inflate_state& state);

// The end of the stream: after the final block, exactly the 4 bytes of the checksum,
// returned in `trailer`.
bool ends_the_stream(SegmentInput& input, const inflate_state& state, std::uint32_t& trailer);

// Input handed to the inflater from a file a piece of at most this size at a time.
inline constexpr std::size_t png_read_piece_bytes = 128 * 1024;

}  // namespace qv
