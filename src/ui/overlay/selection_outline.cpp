/*
 * Builds the outline drawn around a selected scene object and cuts polylines into dashes.
 * selection_outline uses the path from build_object_path when it is not empty, and otherwise a
 * closed rectangle around the object's bounds. dash_polyline walks the points in order and keeps
 * the dash phase running across segments. It calls clip_segment so that only the part of each
 * segment inside a window around the frame is visited.
 */
#include "ui/overlay/selection_outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

#include "core/document/object_bounds.h"

namespace qv {

namespace {

// The parameter range [t0, t1] of a→b inside `box`, or false when the segment misses it.
bool clip_segment(Point a, Point b, const Box& box, double& t0, double& t1) {
    // Each axis narrows [t0, t1] to where the segment lies between that axis's two box edges.
    // Example: a = (0, 0), b = (10, 0) and a box spanning x 2 to 5 (with a y range containing 0)
    // give t0 = 0.2, t1 = 0.5.
    t0 = 0;
    t1 = 1;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double lo[2] = {box.x0 - a.x, box.y0 - a.y};
    const double hi[2] = {box.x1 - a.x, box.y1 - a.y};
    for (int axis = 0; axis < 2; ++axis) {
        // A segment parallel to this axis either lies wholly between its two edges or misses the
        // box.
        if (d[axis] == 0) {
            if (lo[axis] > 0 || hi[axis] < 0) return false;
            continue;
        }
        double e0 = lo[axis] / d[axis], e1 = hi[axis] / d[axis];
        if (e0 > e1) std::swap(e0, e1);
        t0 = std::max(t0, e0);
        t1 = std::min(t1, e1);
        if (!(t0 <= t1)) return false;
    }
    return true;
}

}  // namespace

std::vector<Polyline> selection_outline(std::span<const SceneObject> objects, std::size_t index, double scale) {
    if (index >= objects.size()) return {};
    const SceneObject& object = objects[index];
    std::vector<Polyline> own = build_object_path(object, objects);
    if (!own.empty()) return own;
    Box box;
    double angle = 0;
    // Rotations within 1e-9 count as none. A rotated object other than an arrow is outlined by its
    // unrotated bounds turned by its angle; otherwise its visual bounds are used unturned.
    if (std::abs(object.rotation) > 1e-9 && !std::holds_alternative<Arrow>(object.kind)) {
        box = object_bounds(object);
        angle = object.rotation;
    } else {
        box = object_visual_bounds(object, objects);
    }
    const auto corners = rotated_rect_corners(grow_box(box, 3 * scale), angle);
    return {Polyline{corners[0], corners[1], corners[2], corners[3], corners[0]}};
}

std::vector<Dash> dash_polyline(std::span<const Point> points, double scale, const Box& frame) {
    std::vector<Dash> dashes;
    const double period = 7 * scale, on = 4 * scale;
    if (!(period > 0) || !std::isfinite(period) || points.size() < 2) return dashes;
    const Box window = grow_box(frame, on + period);
    double walked = 0;  // the path length before the current segment
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point a = points[i - 1], b = points[i];
        const double len = distance(a, b);
        // Zero-length and non-finite segments add no dashes and nothing to `walked`, so the phase
        // of later segments stays finite.
        if (!(len > 0) || !std::isfinite(len)) continue;
        double t0 = 0, t1 = 0;
        if (clip_segment(a, b, window, t0, t1)) {
            // Phase at the clipped start; from there dash k starts at an integer multiple of the
            // period, in coordinates local to the clip, where they stay exact.
            const double start = t0 * len, span = (t1 - t0) * len;
            // Example: with period 7 and on 4, walked 10 and start 0 give phase 3. Then k = 0
            // gives u = -3 and the dash 0..1, which ends the dash begun on the previous segment,
            // and k = 1 gives the dash 4..8.
            const double phase = std::fmod(walked + start, period);
            const Point dir = (b - a) / len;
            const Point origin = a + dir * start;
            for (std::int64_t k = 0;; ++k) {
                const double u = -phase + double(k) * period;
                if (u >= span) break;
                const double from = std::max(u, 0.0), to = std::min(u + on, span);
                if (to > from) dashes.push_back({origin + dir * from, origin + dir * to});
            }
        }
        walked += len;
    }
    return dashes;
}

}  // namespace qv
