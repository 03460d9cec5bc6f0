#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// The text tool's cursor: an I-beam with a small plus sign at its lower right, black with a
// white outline on transparency, ready for the window shell to turn into a custom cursor.
struct CursorImage {
    std::uint32_t side = 0;            // the image is side × side pixels
    std::vector<std::uint8_t> pixels;  // R, G, B, A bytes, row by row, not premultiplied
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
};

// The cursor drawn for a monitor scale factor, or nothing for scales too large for a cursor
// (above 64).
std::optional<CursorImage> build_cursor_images(double scale);

}  // namespace qv
