/*
 * Converts the monitors the window shell reports into rectangles on the capture's pixel grid. It
 * then uses them to decide where a saved document frame reopens and which part of a whole-desktop
 * capture belongs to one monitor. monitors_in_capture_pixels produces the rectangles that
 * place_document and capture_crop take. All three rely on bounding_box, so the union's top-left is
 * the shared origin. Arithmetic stays in double and is converted to 32-bit only at the end.
 */
#include "ui/editor_window/desktop_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {
namespace {

// Clamped, with NaN as 0: desktop positions are 32-bit on every server.
std::int32_t to_i32(double v) {
    // Out-of-range values saturate, e.g. 3e9 gives 2147483647, which keeps the conversion defined.
    if (std::isnan(v)) return 0;
    v = std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                   double(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(v);
}

// Needs a non-empty span because front() seeds the box; every caller here checks for empty first.
Box bounding_box(std::span<const Box> rects) {
    Box b = rects.front();
    for (const Box& r : rects) {
        b.x0 = std::min(b.x0, r.x0);
        b.y0 = std::min(b.y0, r.y0);
        b.x1 = std::max(b.x1, r.x1);
        b.y1 = std::max(b.y1, r.y1);
    }
    return b;
}

double width_of(const Box& b) { return b.x1 - b.x0; }
double height_of(const Box& b) { return b.y1 - b.y0; }

}  // namespace

std::vector<Box> monitors_in_capture_pixels(std::span<const ReportedMonitor> monitors, MonitorGrid grid,
                                            std::optional<std::uint32_t> capture_width) {
    std::vector<Box> rects;
    rects.reserve(monitors.size());
    for (const ReportedMonitor& m : monitors) {
        // Only the logical grid divides by the scale, and a non-finite or non-positive scale
        // counts as 1, which avoids dividing by zero. E.g. x 3840, width 2560 at scale 2 becomes
        // logical 1920 to 3200.
        double scale = grid == MonitorGrid::Logical && std::isfinite(m.scale) && m.scale > 0 ? m.scale : 1.0;
        // 64-bit arithmetic: a position near 2^31 plus a large monitor overflows 32 bits.
        double x = double(m.x) / scale, y = double(m.y) / scale;
        rects.push_back({x, y, x + double(m.width) / scale, y + double(m.height) / scale});
    }
    if (rects.empty()) return rects;
    Box all = bounding_box(rects);
    double factor = 1.0;
    if (grid == MonitorGrid::Logical) {
        // With a capture width the factor maps the logical union onto the capture exactly: a
        // 3200-wide union and a 6400-pixel capture give 2. Without one, the largest finite scale
        // is used, and the factor never drops below 1.
        if (capture_width && width_of(all) > 0) {
            factor = double(*capture_width) / width_of(all);
        } else {
            for (const ReportedMonitor& m : monitors)
                if (std::isfinite(m.scale)) factor = std::max(factor, m.scale);
        }
    }
    for (Box& r : rects) {
        // Subtracting the union's top-left puts the rectangles at the capture's origin; rounding
        // removes the fractions that the scale division leaves.
        r = {(r.x0 - all.x0) * factor, (r.y0 - all.y0) * factor, (r.x1 - all.x0) * factor, (r.y1 - all.y0) * factor};
        if (grid == MonitorGrid::Logical) r = {std::round(r.x0), std::round(r.y0), std::round(r.x1), std::round(r.y1)};
    }
    return rects;
}

DocumentPlacement place_document(std::span<const Box> monitors, std::int32_t origin_x, std::int32_t origin_y,
                                 std::uint32_t width, std::uint32_t height) {
    DocumentPlacement result;
    if (monitors.empty()) return result;
    const double w = width, h = height;
    const Box doc{double(origin_x), double(origin_y), double(origin_x) + w, double(origin_y) + h};

    // These are exact double comparisons, so they expect whole-pixel rectangles like those
    // monitors_in_capture_pixels returns.
    auto exactly_sized = [&](const Box& r) { return width_of(r) == w && height_of(r) == h; };
    auto holds = [&](const Box& r) { return width_of(r) >= w && height_of(r) >= h; };
    // floor keeps the offset whole: centring a frame 1000 wide on a 1920-wide monitor gives x0 +
    // 460.
    auto centred_in = [&](const Box& r) {
        return Point{r.x0 + std::floor((width_of(r) - w) * 0.5), r.y0 + std::floor((height_of(r) - h) * 0.5)};
    };

    std::optional<Point> p;
    // The desktop layout the document was saved on.
    std::vector<Box> overlapping;
    // The saved layout counts as present when the monitors touching the frame union to exactly the
    // frame, e.g. two 1920×1080 monitors side by side under a 3840×1080 frame at 0,0.
    for (const Box& r : monitors)
        if (r.x0 < doc.x1 && r.y0 < doc.y1 && r.x1 > doc.x0 && r.y1 > doc.y0) overlapping.push_back(r);
    if (!overlapping.empty() && bounding_box(overlapping) == doc) p = Point{doc.x0, doc.y0};
    if (!p && exactly_sized(monitors.front())) p = Point{monitors.front().x0, monitors.front().y0};
    if (!p) {
        auto same = std::find_if(monitors.begin(), monitors.end(), exactly_sized);
        if (same != monitors.end()) p = Point{same->x0, same->y0};
    }
    if (!p && holds(monitors.front())) p = centred_in(monitors.front());
    if (!p) {
        Box all = bounding_box(monitors);
        if (holds(all)) p = centred_in(all);
    }
    // With no candidate, the default result stays: TooLarge at 0,0.
    if (!p) return result;

    result.x = to_i32(p->x);
    result.y = to_i32(p->y);
    // The fit is judged at the position after the 32-bit conversion, so a monitor counts as filled
    // only if the frame lands on it exactly.
    const Box q{double(result.x), double(result.y), double(result.x) + w, double(result.y) + h};
    auto filled = std::find(monitors.begin(), monitors.end(), q);
    if (filled != monitors.end()) {
        result.fit = DocumentFit::Monitor;
        result.monitor = std::size_t(filled - monitors.begin());
    } else if (std::any_of(monitors.begin(), monitors.end(), holds)) {
        result.fit = DocumentFit::Window;
    }
    return result;
}

std::optional<PixelRect> capture_crop(std::span<const Box> monitors, std::optional<std::size_t> current,
                                      std::uint32_t capture_width, std::uint32_t capture_height) {
    // A single monitor gets no crop; a missing or out-of-range index gives nothing.
    if (!current || *current >= monitors.size() || monitors.size() < 2) return std::nullopt;
    Box all = bounding_box(monitors);
    // If the union differs from the capture size, the rectangles are not on the capture's grid, so
    // no crop is given.
    if (width_of(all) != double(capture_width) || height_of(all) != double(capture_height)) return std::nullopt;
    const Box& m = monitors[*current];
    double ox = m.x0 - all.x0, oy = m.y0 - all.y0, mw = width_of(m), mh = height_of(m);
    // The negated test also rejects NaN sizes, because every comparison with NaN is false.
    if (!(mw >= 1 && mh >= 1) || ox < 0 || oy < 0) return std::nullopt;
    if (ox + mw > capture_width || oy + mh > capture_height) return std::nullopt;
    return PixelRect{std::uint32_t(ox), std::uint32_t(oy), std::uint32_t(mw), std::uint32_t(mh)};
}

}  // namespace qv
