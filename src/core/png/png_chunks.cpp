/*
 * Reads and writes PNG framing: the signature check, big-endian length fields, chunk CRCs, and
 * finding or appending one chunk. png_chunk_at checks a chunk's bounds against the file and hands
 * back spans into it, so a PngChunk stays valid only while those bytes live; append_png_chunk
 * writes the layout png_chunk_at parses.
 */
#include "core/png/png_chunks.h"

#include <isa-l/crc.h>

#include <algorithm>

namespace qv {

bool has_png_signature(std::span<const std::uint8_t> file) {
    return file.size() >= png_signature.size() && std::equal(png_signature.begin(), png_signature.end(), file.begin());
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

std::uint32_t png_crc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // The gzip CRC is PNG's: the same polynomial, bit order and inversions.
    return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

bool PngChunk::is(std::string_view name) const {
    return name.size() == 4 && std::equal(type.begin(), type.end(), name.begin());
}

bool PngChunk::well_named() const {
    return std::all_of(type.begin(), type.end(),
                       [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// The CRC runs from 0 over the type and then the data, the same order append_png_chunk writes it.
bool PngChunk::crc_matches() const { return png_crc(png_crc(0, type), data) == stored_crc; }

std::optional<PngChunk> png_chunk_at(std::span<const std::uint8_t> file, std::size_t at) {
    // The first test keeps the subtraction from wrapping when `at` lies past the end of the file.
    if (at > file.size() || file.size() - at < png_chunk_head_bytes) return std::nullopt;
    const std::uint32_t length = read_be32(&file[at]);
    // Comparing against the bytes that remain, rather than adding offsets, keeps a huge length
    // from overflowing; e.g. 12 bytes left after `at` admit only a length of 0.
    if (file.size() - at - png_chunk_head_bytes < std::size_t{length} + png_chunk_crc_bytes) return std::nullopt;
    PngChunk chunk;
    chunk.offset = at;
    std::copy_n(&file[at + 4], 4, chunk.type.begin());
    chunk.data = file.subspan(at + png_chunk_head_bytes, length);
    chunk.stored_crc = read_be32(&file[at + png_chunk_head_bytes + length]);
    return chunk;
}

void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    // Exactly four bytes of `type` are taken, so it must hold at least four characters.
    const std::span<const std::uint8_t> type_bytes(reinterpret_cast<const std::uint8_t*>(type.data()), 4);
    out.insert(out.end(), type_bytes.begin(), type_bytes.end());
    out.insert(out.end(), data.begin(), data.end());
    append_be32(out, png_crc(png_crc(0, type_bytes), data));
}

}  // namespace qv
