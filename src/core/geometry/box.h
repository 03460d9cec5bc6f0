#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "core/geometry/point.h"

namespace qv {

// An axis-parallel box: left, top, right, bottom.
struct Box {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    // Numeric comparison, as for points.
    friend bool operator==(const Box& a, const Box& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    }
};

inline Point box_centre(const Box& b) { return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; }
inline Point box_half_extents(const Box& b) { return {(b.x1 - b.x0) / 2, (b.y1 - b.y0) / 2}; }
inline Box grow_box(const Box& b, double m) { return {b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m}; }
inline Box shift_box(const Box& b, Point d) { return {b.x0 + d.x, b.y0 + d.y, b.x1 + d.x, b.y1 + d.y}; }
inline bool box_is_finite(const Box& b) {
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

// Borders count as inside; a NaN is never inside.
inline bool box_contains(const Box& b, Point p) { return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1; }

// Boxes that only touch overlap.
inline bool boxes_overlap(const Box& a, const Box& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// The box spanned by two points, whichever way round they are given.
inline Box box_spanning(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Grows a box to take in more points; NaN coordinates are ignored (std::fmin/fmax return
// the other argument), so a box started from NaN picks up the first real value.
struct BoxAccumulator {
    Box box{NAN, NAN, NAN, NAN};

    void add(Point p) {
        box.x0 = std::fmin(box.x0, p.x);
        box.y0 = std::fmin(box.y0, p.y);
        box.x1 = std::fmax(box.x1, p.x);
        box.y1 = std::fmax(box.y1, p.y);
    }
    void add(const Box& b) {
        add(Point{b.x0, b.y0});
        add(Point{b.x1, b.y1});
    }
};

}  // namespace qv
