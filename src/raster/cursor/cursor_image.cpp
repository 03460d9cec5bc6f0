#include "raster/cursor/cursor_image.h"

#include <algorithm>
#include <cmath>

#include "core/geometry/box.h"

namespace qv {
namespace {

constexpr double max_side = 2048.0;

// Half away from zero, NaN and negatives to 0, saturating at the top of the unsigned range.
std::uint64_t round_unsigned(double v) {
    if (!(v > 0.0)) return 0;
    double r = std::round(v);
    return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(r);
}

constexpr Box glyph_parts[] = {
    {11, 7, 12, 25},   // stem
    {8, 6, 15, 7},     // top bar
    {8, 25, 15, 26},   // bottom bar
    {17, 21, 24, 22},  // plus, horizontal
    {20, 18, 21, 25},  // plus, vertical
};

}  // namespace

std::optional<CursorImage> build_cursor_images(double scale) {
    // Checked before anything is allocated: a huge scale must not cost a huge buffer.
    const std::uint64_t wanted = round_unsigned(32.0 * scale);
    if (static_cast<double>(wanted) > max_side) return std::nullopt;
    const std::uint32_t side = static_cast<std::uint32_t>(std::max<std::uint64_t>(wanted, 16));
    const double d = side / 32.0;
    const std::uint32_t hot_x = static_cast<std::uint32_t>(round_unsigned(11.0 * d));
    const std::uint32_t hot_y = static_cast<std::uint32_t>(round_unsigned(16.0 * d));
    if (hot_x >= side || hot_y >= side) return std::nullopt;

    auto span = [&](double from, double to) {
        std::uint64_t a = round_unsigned(from * d);
        std::uint64_t b = std::min<std::uint64_t>(side, std::max(round_unsigned(to * d), a + 1));
        return std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
    };
    std::vector<std::uint8_t> glyph(std::size_t{side} * side, 0);
    for (const Box& part : glyph_parts) {
        auto [x0, x1] = span(part.x0, part.x1);
        auto [y0, y1] = span(part.y0, part.y1);
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) glyph[std::size_t{y} * side + x] = 1;
    }

    // Outline: every pixel within t columns and t rows of the glyph. A running count over a
    // square window keeps this linear in the image size even at large scales.
    const std::uint32_t t = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, round_unsigned(d)));
    // Glyph pixels within t columns: at most 2t + 1 ≤ 129, so a byte holds it.
    std::vector<std::uint8_t> near_row(std::size_t{side} * side, 0);
    for (std::uint32_t y = 0; y < side; ++y) {
        const std::uint8_t* row = glyph.data() + std::size_t{y} * side;
        std::uint32_t count = 0;
        for (std::uint32_t x = 0; x < std::min(side, t); ++x) count += row[x];
        for (std::uint32_t x = 0; x < side; ++x) {
            if (x + t < side) count += row[x + t];
            near_row[std::size_t{y} * side + x] = static_cast<std::uint8_t>(count);
            if (x >= t) count -= row[x - t];
        }
    }

    CursorImage image{side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 0), hot_x, hot_y};
    for (std::uint32_t x = 0; x < side; ++x) {
        std::uint32_t count = 0;
        for (std::uint32_t y = 0; y < std::min(side, t); ++y) count += near_row[std::size_t{y} * side + x];
        for (std::uint32_t y = 0; y < side; ++y) {
            if (y + t < side) count += near_row[std::size_t{y + t} * side + x];
            std::uint8_t* px = image.pixels.data() + (std::size_t{y} * side + x) * 4;
            if (glyph[std::size_t{y} * side + x]) {
                px[3] = 255;
            } else if (count > 0) {
                px[0] = px[1] = px[2] = px[3] = 255;
            }
            if (y >= t) count -= near_row[std::size_t{y - t} * side + x];
        }
    }
    return image;
}

}  // namespace qv
