#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/hash/splitmix64.h"

namespace qv {

// A line of text as its shaping is shared: the same bytes at the same size and, in a
// wrapped box, the same width shape and break alike. The opening's wrapping and the
// drawing limit that foresees its cost count lines by this one key, so they agree.
struct ShapedLineKey {
    std::uint64_t size_bits;
    std::uint64_t width_bits;  // 0 where the line is not wrapped
    std::string_view line;

    ShapedLineKey(double size, double width, std::string_view text)
        : size_bits(std::bit_cast<std::uint64_t>(size)), width_bits(std::bit_cast<std::uint64_t>(width)), line(text) {}
    friend bool operator==(const ShapedLineKey&, const ShapedLineKey&) = default;
};

struct ShapedLineKeyHash {
    std::size_t operator()(const ShapedLineKey& key) const {
        return std::hash<std::string_view>{}(key.line) ^ splitmix64_mix(key.size_bits ^ splitmix64_mix(key.width_bits));
    }
};

}  // namespace qv
