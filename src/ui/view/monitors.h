#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/geometry/box.h"
#include "core/geometry/point.h"

namespace qv {

// One monitor in window pixels; the right and bottom edges are exclusive.
struct MonitorRect : Box {
    double scale = 1.0;

    friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

// The monitors as the editor window knows them, and the window's size.
struct MonitorLayout {
    std::span<const MonitorRect> monitors;
    std::uint32_t window_width = 0;
    std::uint32_t window_height = 0;
};

// The monitor under `p`, cut to the window: the first one holding `p`, else the nearest,
// earlier ones winning ties. Monitors wholly outside the window are never chosen.
std::optional<MonitorRect> monitor_rect_at(const MonitorLayout& layout, Point p);

// `monitor_rect_at`'s rectangle, or the whole window when there is none.
Box monitor_rect_or_window(const MonitorLayout& layout, Point p);

// The interface scale at `p`: the monitor's scale clamped to 1..5, 1 where there is no
// monitor or its scale is not a finite number.
double ui_scale_at(const MonitorLayout& layout, Point p);

}  // namespace qv
