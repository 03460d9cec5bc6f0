#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"

namespace qv {

// A captured, decoded or rendered image: rows of B, G, R, A bytes with no padding
// (stride 4 × width) and alpha 255 in every image the program makes. `x`, `y` place
// its top-left corner on the desktop: 0, 0 for a capture, the frame's placement for
// an opened document, the monitor's offset when a capture is cut to one monitor.
struct BgraImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::int32_t x = 0;
    std::int32_t y = 0;

    static constexpr std::uint32_t max_drawable_width = 536'870'911;     // 2^29 - 1
    static constexpr std::uint32_t max_drawable_height = 2'147'483'647;  // 2^31 - 1

    std::size_t stride() const { return std::size_t{width} * 4; }
    // True when the buffer holds exactly 4 × width × height bytes.
    bool length_matches() const;
    // The conditions under which the drawing code accepts an image.
    bool well_formed_for_drawing() const;
    // The origin packed as one 64-bit word: low 32 bits x, high 32 bits y.
    std::uint64_t packed_origin() const;
    void set_packed_origin(std::uint64_t word);

    friend bool operator==(const BgraImage&, const BgraImage&) = default;
};

// 4 × width × height, or nothing when it does not fit in memory's address space.
std::optional<std::size_t> bgra_byte_len(std::uint64_t width, std::uint64_t height);

// An image of width × height pixels whose every pixel is `pixel` in little-endian byte
// order (0xFF000000 is opaque black). Fails instead of aborting when memory runs out.
Result<BgraImage> new_filled_image(std::uint32_t width, std::uint32_t height, std::uint32_t pixel);

}  // namespace qv
