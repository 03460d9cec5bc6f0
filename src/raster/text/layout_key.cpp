/*
 * Hashes a text layout's style, size bits and bytes into a 64-bit cache index with SipHash-1-3 and
 * zero keys.
 */
#include "raster/text/layout_key.h"

#include <bit>
#include <cstring>

#include "core/hash/sip_hasher13.h"

namespace qv {

std::uint64_t layout_key(TextStyle style, float size, std::string_view text) {
    SipHasher13 h(0, 0);
    const unsigned char style_byte = static_cast<unsigned char>(style);
    h.write(&style_byte, 1);
    // The size is hashed by its bits, so 0.0 and -0.0 give different keys.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(size);
    const unsigned char size_bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                         static_cast<unsigned char>(bits >> 16),
                                         static_cast<unsigned char>(bits >> 24)};
    h.write(size_bytes, 4);
    h.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The closing byte marks where the input ends.
    const unsigned char end = 0xFF;
    h.write(&end, 1);
    return h.finish();
}

}  // namespace qv
