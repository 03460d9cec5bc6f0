#pragma once

#include <cstdint>

namespace qv {

// PNG stores every length, size and checksum as a 32-bit big-endian number.
inline std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace qv
