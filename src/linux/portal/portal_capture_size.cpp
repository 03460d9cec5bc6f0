/*
 * Forecasts a screenshot's pixel size from the monitor layout: each monitor is brought to logical
 * coordinates, their bounding box is taken and scaled by the largest monitor scale, then checked
 * against the PNG decoder's limits.
 */
#include "linux/portal/portal_capture_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/png/png_decoder.h"

namespace qv {

std::optional<std::pair<std::uint32_t, std::uint32_t>> foreseen_portal_capture_size(
    const std::vector<shell::Monitor>& monitors) {
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left, scale = 0;
    for (const shell::Monitor& m : monitors) {
        // A zero, negative, NaN or infinite scale makes the division meaningless, so one such
        // monitor voids the forecast.
        if (!(m.scale > 0) || !std::isfinite(m.scale)) return std::nullopt;
        // The shell gives positions as logical ones times the output's own scale, and
        // sizes in the output's pixels.
        const double x = m.x / m.scale, y = m.y / m.scale;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + m.width / m.scale);
        bottom = std::max(bottom, y + m.height / m.scale);
        scale = std::max(scale, m.scale);
    }
    if (monitors.empty()) return std::nullopt;
    // Example: 1920×1080 at scale 1 at x 0, and 2560×1440 at scale 2 at x 3840 (logical 1920, 1280
    // wide): the box is 3200×1080 logical, giving 6400×2160.
    const double width = std::round((right - left) * scale), height = std::round((bottom - top) * scale);
    if (!(width >= 1 && height >= 1 && width <= png_max_side && height <= png_max_side &&
          width * height <= double(png_max_pixels)))
        return std::nullopt;
    return std::pair{std::uint32_t(width), std::uint32_t(height)};
}

}  // namespace qv
