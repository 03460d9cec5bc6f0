/*
 * Passes a device path to the rasteriser verbatim when every point lies within safe_extent.
 * Otherwise each cubic is flattened into lines, with parts outside `keep` reduced to their chords.
 * Fills are then cut as polygons against the four edges of `keep`, and strokes segment by segment,
 * so nothing reaching the rasteriser lies beyond ±safe_extent. Points are consumed in verb order:
 * one for Move and Line, three for Cubic, none for Close.
 */
#include "raster/canvas/device_path.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {
namespace {

// Well inside the rasteriser's fixed-point range, leaving room for stroke outlines.
constexpr double safe_extent = 2.0e6;
// The greatest distance of a control point from the chord at which a cubic piece counts as
// straight.
constexpr double flatness = 0.05;  // pixels
// Caps the halving of one cubic, so a curve that never becomes flat still ends.
constexpr int max_depth = 28;

struct P {
    double x, y;
};

bool fits_safely(const Path& path) {
    for (PointF p : path.points)
        if (std::abs(p.x) > safe_extent || std::abs(p.y) > safe_extent) return false;
    return true;
}

// Points and verbs must agree: i advances by one for Move and Line, three for Cubic and none for
// Close.
void emit_direct(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    std::size_t i = 0;
    for (PathVerb verb : path.verbs) {
        switch (verb) {
            case PathVerb::Move:
                cairo_move_to(cr, path.points[i].x, path.points[i].y);
                ++i;
                break;
            case PathVerb::Line:
                cairo_line_to(cr, path.points[i].x, path.points[i].y);
                ++i;
                break;
            case PathVerb::Cubic:
                cairo_curve_to(cr, path.points[i].x, path.points[i].y, path.points[i + 1].x, path.points[i + 1].y,
                               path.points[i + 2].x, path.points[i + 2].y);
                i += 3;
                break;
            case PathVerb::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

// Flattens a cubic into lines. Parts whose control polygon lies wholly outside `keep` become
// their chord: curve and chord then enclose no point of `keep`, so nothing visible changes,
// and a huge curve costs only as many lines as its visible part needs.
void flatten(P a, P b, P c, P d, const Box& keep, int depth, std::vector<P>& out) {
    // The curve lies inside the hull of its control points, so this box bounds it.
    const double minx = std::min({a.x, b.x, c.x, d.x}), maxx = std::max({a.x, b.x, c.x, d.x});
    const double miny = std::min({a.y, b.y, c.y, d.y}), maxy = std::max({a.y, b.y, c.y, d.y});
    const bool outside = maxx < keep.x0 || minx > keep.x1 || maxy < keep.y0 || miny > keep.y1;
    const double dx = d.x - a.x, dy = d.y - a.y;
    const double len = std::hypot(dx, dy);
    auto off = [&](P p) {
        // A chord of zero length measures plain distance from the start.
        if (len == 0) return std::hypot(p.x - a.x, p.y - a.y);
        // Perpendicular distance from the chord, by the cross product divided by the chord's
        // length.
        return std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
    };
    // Only the end point is pushed: the start is already the last point of `out`.
    if (outside || depth >= max_depth || (off(b) <= flatness && off(c) <= flatness)) {
        out.push_back(d);
        return;
    }
    // De Casteljau split at t = 0.5: a(0,0) b(0,4) c(4,4) d(4,0) give ab(0,2), bc(2,4), cd(4,2),
    // abc(1,3), bcd(3,3) and mid(2,3), the curve's own point.
    const P ab{(a.x + b.x) / 2, (a.y + b.y) / 2}, bc{(b.x + c.x) / 2, (b.y + c.y) / 2},
        cd{(c.x + d.x) / 2, (c.y + d.y) / 2};
    const P abc{(ab.x + bc.x) / 2, (ab.y + bc.y) / 2}, bcd{(bc.x + cd.x) / 2, (bc.y + cd.y) / 2};
    const P mid{(abc.x + bcd.x) / 2, (abc.y + bcd.y) / 2};
    flatten(a, ab, abc, mid, keep, depth + 1, out);
    flatten(mid, bcd, cd, d, keep, depth + 1, out);
}

struct Polyline {
    std::vector<P> points;
    bool closed = false;
};

std::vector<Polyline> flatten_path(const Path& path, const Box& keep) {
    std::vector<Polyline> out;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return P{path.points[k].x, path.points[k].y}; };
    for (PathVerb verb : path.verbs) {
        switch (verb) {
            case PathVerb::Move:
                // Each Move opens a new polyline; the path must begin with one, since Line, Cubic
                // and Close extend out.back().
                out.push_back({{at(i)}, false});
                ++i;
                break;
            case PathVerb::Line:
                out.back().points.push_back(at(i));
                ++i;
                break;
            case PathVerb::Cubic:
                // The cubic starts where the polyline currently ends.
                flatten(out.back().points.back(), at(i), at(i + 1), at(i + 2), keep, 0, out.back().points);
                i += 3;
                break;
            case PathVerb::Close: {
                out.back().closed = true;
                // Later segments without a move start again at the closed subpath's start.
                P start = out.back().points.front();
                out.push_back({{start}, false});
                break;
            }
        }
    }
    return out;
}

// Sutherland–Hodgman against one edge of the box.
template <class Inside, class Cross>
std::vector<P> clip_edge(const std::vector<P>& in, Inside inside, Cross cross) {
    // Walks every edge from prev to cur, beginning with the closing edge from last point to first:
    // a crossing adds the point where it meets the line, and an inside end point is kept.
    std::vector<P> out;
    if (in.empty()) return out;
    out.reserve(in.size() + 4);
    P prev = in.back();
    bool prev_in = inside(prev);
    for (P cur : in) {
        bool cur_in = inside(cur);
        if (cur_in != prev_in) out.push_back(cross(prev, cur));
        if (cur_in) out.push_back(cur);
        prev = cur;
        prev_in = cur_in;
    }
    return out;
}

std::vector<P> clip_polygon(std::vector<P> poly, const Box& k) {
    // These are only called for an edge with one end on each side of the line, so the divisor is
    // never zero.
    auto at_x = [](P a, P b, double x) { return P{x, a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x))}; };
    auto at_y = [](P a, P b, double y) { return P{a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)), y}; };
    // Cutting by the four half-planes in turn leaves the polygon's part inside the box; edges may
    // run along the box's sides, which adds no area.
    poly = clip_edge(
        poly, [&](P p) { return p.x >= k.x0; }, [&](P a, P b) { return at_x(a, b, k.x0); });
    poly = clip_edge(
        poly, [&](P p) { return p.x <= k.x1; }, [&](P a, P b) { return at_x(a, b, k.x1); });
    poly = clip_edge(
        poly, [&](P p) { return p.y >= k.y0; }, [&](P a, P b) { return at_y(a, b, k.y0); });
    poly = clip_edge(
        poly, [&](P p) { return p.y <= k.y1; }, [&](P a, P b) { return at_y(a, b, k.y1); });
    return poly;
}

// Liang–Barsky: the part of segment a-b inside the box, if any.
bool clip_segment(P& a, P& b, const Box& k) {
    // The segment is a + t(b - a) for t in [0, 1]; each edge raises t0 where the segment enters
    // and lowers t1 where it leaves. For a(-10,5), b(10,5) and a box from 0 to 4 in x, t0 = 0.5
    // and t1 = 0.7, giving (0,5) to (4,5).
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - k.x0, k.x1 - a.x, a.y - k.y0, k.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            // Parallel to this edge and on its outer side: nothing of the segment is inside.
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const P na{a.x + t0 * dx, a.y + t0 * dy}, nb{a.x + t1 * dx, a.y + t1 * dy};
    a = na;
    b = nb;
    return true;
}

// Keeps the cut output itself within the safe range, whatever `keep` the caller passes.
Box limited(Box k) {
    return {std::max(k.x0, -safe_extent), std::max(k.y0, -safe_extent), std::min(k.x1, safe_extent),
            std::min(k.y1, safe_extent)};
}

}  // namespace

bool fits_device_range(const Path& device) { return fits_safely(device); }

void emit_fill_path(cairo_t* cr, const Path& device, Box keep) {
    if (fits_safely(device)) return emit_direct(cr, device);
    keep = limited(keep);
    cairo_new_path(cr);
    for (Polyline& line : flatten_path(device, keep)) {
        auto poly = clip_polygon(std::move(line.points), keep);
        // Fewer than three vertices enclose no area.
        if (poly.size() < 3) continue;
        cairo_move_to(cr, poly[0].x, poly[0].y);
        for (std::size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
        cairo_close_path(cr);
    }
}

void emit_stroke_path(cairo_t* cr, const Path& device, Box keep) {
    if (fits_safely(device)) return emit_direct(cr, device);
    keep = limited(keep);
    cairo_new_path(cr);
    for (Polyline& line : flatten_path(device, keep)) {
        auto& pts = line.points;
        // Repeating the first point makes the closing segment go through the same cut as the rest.
        if (line.closed && pts.size() > 1) pts.push_back(pts.front());
        bool all_inside = true;
        bool open = false;  // a piece is being drawn
        for (std::size_t i = 1; i < pts.size(); ++i) {
            P a = pts[i - 1], b = pts[i];
            const bool whole = a.x >= keep.x0 && a.x <= keep.x1 && a.y >= keep.y0 && a.y <= keep.y1 && b.x >= keep.x0 &&
                               b.x <= keep.x1 && b.y >= keep.y0 && b.y <= keep.y1;
            if (!whole) all_inside = false;
            const P orig_b = pts[i];
            // A segment wholly outside ends the current piece.
            if (!clip_segment(a, b, keep)) {
                open = false;
                continue;
            }
            // A new piece starts at the segment's entry into the box.
            if (!open) cairo_move_to(cr, a.x, a.y);
            cairo_line_to(cr, b.x, b.y);
            // A segment cut at its end leaves the box, so the next one inside must start a new
            // piece.
            open = b.x == orig_b.x && b.y == orig_b.y;
        }
        // Closed only when nothing was cut, so the stroke joins at its start just as the uncut
        // path would.
        if (line.closed && all_inside && pts.size() > 1) cairo_close_path(cr);
    }
}

}  // namespace qv
