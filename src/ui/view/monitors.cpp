/*
 * Chooses the monitor a window point belongs to, cut to the window, and derives its rectangle and
 * interface scale from it. These fall back to the whole window or to 1 when no monitor overlaps
 * the window.
 */
#include "ui/view/monitors.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Right and bottom edges are excluded, so x equal to x1 is outside.
bool holds(const MonitorRect& r, Point p) { return r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1; }

double distance_to(const MonitorRect& r, Point p) {
    // Zero inside the rectangle; for x 0..100 and p.x 130, dx is 30.
    double dx = std::max({r.x0 - p.x, 0.0, p.x - r.x1});
    double dy = std::max({r.y0 - p.y, 0.0, p.y - r.y1});
    return std::hypot(dx, dy);
}

}  // namespace

std::optional<MonitorRect> monitor_rect_at(const MonitorLayout& layout, Point p) {
    std::optional<MonitorRect> best;
    double width = layout.window_width;
    double height = layout.window_height;
    for (const MonitorRect& monitor : layout.monitors) {
        MonitorRect clamped{std::max(monitor.x0, 0.0), std::max(monitor.y0, 0.0), std::min(monitor.x1, width),
                            std::min(monitor.y1, height), monitor.scale};
        // Written so that a NaN edge skips the monitor too.
        if (!(clamped.x0 < clamped.x1) || !(clamped.y0 < clamped.y1)) continue;
        if (!best) {
            best = clamped;
            continue;
        }
        bool candidate_holds = holds(clamped, p);
        bool best_holds = holds(*best, p);
        // A monitor that holds the point beats one that does not. Otherwise only a strictly
        // smaller distance replaces the best, so the earlier one wins ties, including when both
        // hold the point.
        if (candidate_holds != best_holds) {
            if (candidate_holds) best = clamped;
        } else if (distance_to(clamped, p) < distance_to(*best, p)) {
            best = clamped;
        }
    }
    return best;
}

Box monitor_rect_or_window(const MonitorLayout& layout, Point p) {
    if (std::optional<MonitorRect> monitor = monitor_rect_at(layout, p)) {
        return {monitor->x0, monitor->y0, monitor->x1, monitor->y1};
    }
    return {0.0, 0.0, static_cast<double>(layout.window_width), static_cast<double>(layout.window_height)};
}

double ui_scale_at(const MonitorLayout& layout, Point p) {
    std::optional<MonitorRect> monitor = monitor_rect_at(layout, p);
    if (!monitor || !std::isfinite(monitor->scale)) return 1.0;
    // A scale of 0.5 becomes 1 and 7 becomes 5.
    return std::clamp(monitor->scale, 1.0, 5.0);
}

}  // namespace qv
