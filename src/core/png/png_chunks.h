#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv {

// PNG's framing, shared by everything that reads or writes PNG files: the signature, and
// the chunks after it, each a 32-bit big-endian length, a 4-byte type, the data and a
// CRC-32 over type and data.

inline constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length and type before a chunk's data, its CRC after it.
inline constexpr std::size_t png_chunk_head_bytes = 8;
inline constexpr std::size_t png_chunk_crc_bytes = 4;
// The largest length a chunk may declare.
inline constexpr std::uint32_t png_chunk_max_length = 0x7FFFFFFF;

bool has_png_signature(std::span<const std::uint8_t> file);

// PNG stores every length, size and checksum as a 32-bit big-endian number.
inline std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value);

// The CRC of a chunk, continued over `bytes` (start with 0, then the type, then the data).
std::uint32_t png_crc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// A chunk whose head, data and CRC all lie inside the bytes walked.
struct PngChunk {
    std::size_t offset = 0;  // of its length field
    std::array<std::uint8_t, 4> type{};
    std::span<const std::uint8_t> data;
    std::uint32_t stored_crc = 0;

    std::size_t end() const { return offset + png_chunk_head_bytes + data.size() + png_chunk_crc_bytes; }
    bool is(std::string_view name) const;
    // Critical chunks (an upper-case first letter) carry what the image cannot do without.
    bool critical() const { return (type[0] & 0x20) == 0; }
    // Four ASCII letters, as the format requires of a type.
    bool well_named() const;
    bool crc_matches() const;
};

// The chunk whose length field starts at `at`; nothing when its head, data or CRC run
// past the end of `file`.
std::optional<PngChunk> png_chunk_at(std::span<const std::uint8_t> file, std::size_t at);

// Calls `visit` with each chunk after the signature, up to and including the first IEND;
// false when a chunk's head, data or CRC runs past the end of `file`, or no IEND comes.
template <class Visit>
bool walk_png_chunks(std::span<const std::uint8_t> file, Visit&& visit) {
    std::size_t at = png_signature.size();
    while (const auto chunk = png_chunk_at(file, at)) {
        visit(*chunk);
        if (chunk->is("IEND")) return true;
        at = chunk->end();
    }
    return false;
}

// Appends a chunk of `type` (four letters) holding `data`.
void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace qv
