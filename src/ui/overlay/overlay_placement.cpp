/*
 * Places tooltips and popups inside a bounding box, with every distance multiplied by the
 * interface scale s. Each axis first picks a side, then clamp_into keeps the result inside the
 * bounds.
 */
#include "ui/overlay/overlay_placement.h"

#include <algorithm>

namespace qv {

namespace {

double clamp_into(double v, double start, double end, double size, double margin) {
    // The upper limit never falls below the lower one, so a box too large for the bounds sticks at
    // start + margin and std::clamp never gets an inverted range.
    return std::clamp(v, start + margin, std::max(end - size - margin, start + margin));
}

double tooltip_axis(double anchor, double start, double end, double size, double s) {
    // E.g. s 1, anchor 700, size 100, end 800: 820 > 796, so it flips to 700 - 20 - 100 = 580.
    const double v = anchor + 20 * s + size <= end - 4 * s ? anchor + 20 * s : anchor - 20 * s - size;
    return clamp_into(v, start, end, size, 4 * s);
}

}  // namespace

Box place_tooltip(const Box& bounds, Point anchor, double w, double h, double s) {
    const double x = tooltip_axis(anchor.x, bounds.x0, bounds.x1, w, s);
    const double y = tooltip_axis(anchor.y, bounds.y0, bounds.y1, h, s);
    return {x, y, x + w, y + h};
}

Box place_popup_below(const Box& anchor, const Box& bounds, double w, double h, double s) {
    // The popup shrinks to at most the bounds minus 4 s on each side, and never below 0.
    w = std::min(w, std::max(0.0, bounds.x1 - bounds.x0 - 8 * s));
    h = std::min(h, std::max(0.0, bounds.y1 - bounds.y0 - 8 * s));
    const double x = clamp_into((anchor.x0 + anchor.x1) / 2, bounds.x0, bounds.x1, w, 4 * s);
    double y = anchor.y1 + 6 * s + h <= bounds.y1 - 4 * s ? anchor.y1 + 6 * s : anchor.y0 - h - 6 * s;
    y = clamp_into(y, bounds.y0, bounds.y1, h, 4 * s);
    return {x, y, x + w, y + h};
}

}  // namespace qv
