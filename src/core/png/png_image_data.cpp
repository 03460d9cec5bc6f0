/*
 * Reads a PNG's bytes from memory or from a file and feeds one segment's IDAT chunks to an igzip
 * inflater, checking each chunk's CRC, then judges how the inflater stopped. PngSource::read
 * copies bytes, and FileWindow keeps a stretch of a file so many small reads cost one.
 * SegmentInput::feed walks the segment's chunks through start_chunk and read_piece, giving input
 * only once the inflater has used what it had. After a segment's rows, makes_nothing_more,
 * ends_between_blocks or ends_the_stream decides whether its data ended where it should; the last
 * two rely on bytes_left, which also counts input the inflater holds unused.
 */
#include "core/png/png_image_data.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/png/png_chunks.h"

namespace qv {

bool PngSource::read(std::uint64_t at, void* out, std::size_t count) const {
    // Written as a subtraction so that at + count never overflows: with size 100, at 96 and count
    // 8, 4 < 8 refuses.
    if (at > size || size - at < count) return false;
    if (fd < 0) {
        std::memcpy(out, memory.data() + at, count);
        return true;
    }
    auto* to = static_cast<std::uint8_t*>(out);
    std::size_t got = 0;
    while (got < count) {
        // pread takes an absolute offset, so the file position is never moved; `start` turns an
        // offset from the signature into one in the file.
        const ssize_t n = ::pread(fd, to + got, count - got, static_cast<off_t>(start + at + got));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 is the end of the file before `count` bytes arrived.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool PngSource::crc_matches(std::uint64_t type_at, std::uint32_t length) const {
    // For IHDR, length 13: covered is 17, and 21 bytes from type_at must exist to include the
    // stored CRC.
    const std::uint64_t covered = std::uint64_t{length} + 4;
    if (type_at > size || size - type_at < covered + 4) return false;
    std::uint8_t stored[4];
    if (!read(type_at + covered, stored, 4)) return false;
    if (fd < 0) return png_crc(0, memory.subspan(type_at, covered)) == read_be32(stored);
    // A file is checked in 8 KiB pieces, the CRC carried from each piece to the next.
    std::uint8_t piece[8192];
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < covered;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, covered - done));
        if (!read(type_at + done, piece, n)) return false;
        crc = png_crc(crc, {piece, n});
        done += n;
    }
    return crc == read_be32(stored);
}

const std::uint8_t* FileWindow::bytes(const PngSource& source, std::uint64_t at, std::size_t count) {
    // A hit when the whole range lies in the held bytes: with start_ 1000 and at 1500, the pointer
    // is 500 bytes into the buffer.
    if (at >= start_ && count <= held_ && at - start_ <= held_ - count) return buffer_.data() + (at - start_);
    if (count > size_ || at > source.size || source.size - at < count) return nullptr;
    // The refill is the window's size or the rest of the source, whichever is smaller; it is never
    // below `count`, which was checked above.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(size_, source.size - at));
    if (buffer_.size() < size_) buffer_.resize(size_);
    // Cleared first so that a failed read leaves nothing served from stale bytes.
    held_ = 0;
    if (!source.read(at, buffer_.data(), size)) return nullptr;
    start_ = at;
    held_ = size;
    return buffer_.data();
}

bool read_png_bytes(const PngSource& source, FileWindow& window, std::uint64_t at, void* out, std::size_t count) {
    if (source.fd < 0) return source.read(at, out, count);
    const std::uint8_t* bytes = window.bytes(source, at, count);
    if (!bytes) return false;
    std::memcpy(out, bytes, count);
    return true;
}

void SegmentInput::feed() {
    // A chunk may give no input (zero length, or all of it skipped), so the loop starts the next
    // one.
    while (state_.avail_in == 0 && !damaged_) {
        if (chunk_left_ > 0) {
            read_piece();
        } else if (next_chunk_ < segment_.end_chunk) {
            start_chunk(next_chunk_++);
        } else {
            return;
        }
    }
}

void SegmentInput::start_chunk(std::size_t index) {
    const DataChunk& chunk = picture_.data[index];
    // Only the segment's first chunk holds bytes before it.
    const std::uint32_t skip = index == segment_.first_chunk ? segment_.skip : 0;
    static constexpr std::uint8_t type[4] = {'I', 'D', 'A', 'T'};
    const PngSource& source = *picture_.source;
    if (source.fd < 0) {
        // Checked whole before it is inflated: the inflater reads it from the cache then.
        const std::span<const std::uint8_t> data = source.memory.subspan(chunk.at, chunk.length);
        if (png_crc(png_crc(0, type), data) != read_be32(data.data() + chunk.length)) {
            damaged_ = true;
            return;
        }
        state_.next_in = const_cast<std::uint8_t*>(data.data() + skip);
        state_.avail_in = chunk.length - skip;
        return;
    }
    read_at_ = chunk.at;
    chunk_left_ = chunk.length;
    crc_ = png_crc(0, type);
    skip_ = skip;
    if (chunk.length == 0) read_piece();  // only its CRC
}

void SegmentInput::read_piece() {
    const auto data = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, png_read_piece_bytes));
    // The last piece is read with its 4 CRC bytes: a 300,000-byte chunk gives pieces of 131,072,
    // 131,072 and 37,856 data bytes, the last read as 37,860.
    const bool last = data == chunk_left_;
    const std::uint8_t* bytes = window_.bytes(*picture_.source, read_at_, data + (last ? png_chunk_crc_bytes : 0));
    if (!bytes) {
        damaged_ = true;
        return;
    }
    crc_ = png_crc(crc_, {bytes, data});
    if (last && crc_ != read_be32(bytes + data)) {
        damaged_ = true;
        return;
    }
    read_at_ += data;
    chunk_left_ -= data;
    // The skip is taken from the start of each piece until it reaches zero.
    const std::uint32_t skip = std::min<std::uint32_t>(skip_, static_cast<std::uint32_t>(data));
    skip_ -= skip;
    state_.next_in = const_cast<std::uint8_t*>(bytes + skip);
    state_.avail_in = static_cast<std::uint32_t>(data - skip);
}

std::uint64_t SegmentInput::bytes_left() const {
    // Bits the inflater holds but has not used count as whole bytes; a negative count is taken as
    // none.
    std::uint64_t left =
        state_.avail_in + chunk_left_ + static_cast<std::uint64_t>(std::max(state_.read_in_length, 0) / 8);
    for (std::size_t i = next_chunk_; i < segment_.end_chunk; ++i) left += picture_.data[i].length;
    return left;
}

bool SegmentInput::take_trailer(std::uint32_t& value) {
    if (bytes_left() != 4) return false;
    std::uint8_t bytes[4];
    int have = 0;
    // Whole bytes the inflater already holds come first, after the bits that pad the last
    // byte of the deflate data.
    int bits = std::max(state_.read_in_length, 0);
    // With 21 bits held, the 5 padding bits are dropped and 2 whole bytes come from here, lowest
    // first; 2 more come from the input.
    std::uint64_t held = state_.read_in >> (bits % 8);
    for (bits -= bits % 8; bits >= 8 && have < 4; bits -= 8, held >>= 8)
        bytes[have++] = static_cast<std::uint8_t>(held);
    while (have < 4) {
        feed();
        if (damaged_ || state_.avail_in == 0) return false;
        bytes[have++] = *state_.next_in++;
        --state_.avail_in;
    }
    value = read_be32(bytes);
    return !damaged_;
}

bool makes_nothing_more(SegmentInput& input, inflate_state& state) {
    std::uint8_t beyond[16];
    // Output goes to a 16-byte scratch; any byte written there refuses the data.
    while (state.block_state != ISAL_BLOCK_FINISH) {
        input.feed();
        if (input.damaged()) return false;
        state.next_out = beyond;
        state.avail_out = sizeof beyond;
        const std::uint32_t input_before = state.avail_in;
        const int bits_before = state.read_in_length;
        if (isal_inflate(&state) < 0) return false;
        if (state.avail_out != sizeof beyond) return false;  // more rows than the header says
        // Neither bytes nor bits were taken, so the inflater has stopped for want of input.
        if (state.avail_in == input_before && state.read_in_length == bits_before &&
            state.block_state != ISAL_BLOCK_FINISH)
            return true;  // nothing more to take
    }
    return true;
}

bool ends_between_blocks(SegmentInput& input, const inflate_state& s) {
    input.feed();
    // igzip may already have begun the next block's header when the data ran out: with no
    // bit of it read, that is the same place.
    const bool between = s.block_state == ISAL_BLOCK_NEW_HDR || s.block_state == ISAL_BLOCK_HDR;
    return !input.damaged() && input.bytes_left() == 0 && between && s.read_in_length == 0 && s.tmp_in_size == 0 &&
           s.copy_overflow_length == 0 && s.write_overflow_len == 0 && s.bfinal == 0;
}

bool ends_the_stream(SegmentInput& input, const inflate_state& state, std::uint32_t& trailer) {
    // The trailer is only taken after the final block.
    return state.block_state == ISAL_BLOCK_FINISH && input.take_trailer(trailer);
}

}  // namespace qv
