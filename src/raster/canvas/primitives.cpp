/*
 * Turns rectangles, ellipses, lines and general paths into Cairo fills and strokes on a
 * PixelCanvas. Each primitive maps its geometry to device space, notes its ink bounds, and hashes
 * a paint record (a header, the style and the path). Only after that does it ask for a Cairo
 * context, so a canvas without one still yields ink and a record. fill_path_except draws its holes
 * into an A8 mask, inverts it, and paints the colour through the fill path and the mask.
 * set_rotation rebuilds the canvas transform from base_transform.
 */
#include "raster/canvas/primitives.h"
#include "raster/canvas/narrow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "raster/canvas/device_path.h"
#include "raster/text/text_engine.h"

namespace qv {
namespace {

// The rectangle rule: finite in single precision, not inverted, with a finite size.
bool drawable_rect(double x0, double y0, double x1, double y1) {
    // Narrowing first makes the test agree with what PathBuilder stores, and a value beyond
    // float's range becomes infinite and is refused.
    const float a = narrow(x0), b = narrow(y0), c = narrow(x1), d = narrow(y1);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) return false;
    // The width can still overflow: for example, a = -3e38 and c = 3e38 give c - a = 6e38, which
    // is infinite as a float, so the rectangle is refused.
    if (!(a <= c) || !(b <= d)) return false;
    return std::isfinite(c - a) && std::isfinite(d - b);
}

std::optional<Path> rect_path(double x0, double y0, double x1, double y1) {
    PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y0);
    b.line_to(x1, y1);
    b.line_to(x0, y1);
    b.close();
    return std::move(b).finish();
}

// This culling box for emit_*_path is grown by `grow` on every side.
Box pixmap_box(const Pixmap& p, double grow) {
    return {-grow, -grow, static_cast<double>(p.width) + grow, static_cast<double>(p.height) + grow};
}

void set_paint(cairo_t* cr, DrawColor color, std::uint8_t alpha) {
    cairo_set_source_rgba(cr, static_cast<float>(color.r) / 255.0f, static_cast<float>(color.g) / 255.0f,
                          static_cast<float>(color.b) / 255.0f, static_cast<float>(alpha) / 255.0f);
}

// The verb count comes first, so the verb bytes and the point bytes that follow cannot be mistaken
// for a different split.
void note_paint_path(PixelCanvas& canvas, const Path& path) {
    if (!canvas.paint_record) return;
    canvas.note_paint_value(path.verbs.size());
    canvas.note_paint(path.verbs.data(), path.verbs.size() * sizeof(PathVerb));
    // Without an origin, absolute points are hashed; this is the second pass of
    // draw_through_cache, for a drawing cached at its place only.
    if (!canvas.record_origin) return canvas.note_paint(path.points.data(), path.points.size() * sizeof(PointF));
    // p - o is exact in single precision when 0 <= o <= p < 2^24 with o whole: o is then a
    // multiple of p's unit in the last place. Two records that agree then hold drawings that
    // are whole-pixel shifts of each other, point for point.
    const float ox = float(canvas.record_origin->x), oy = float(canvas.record_origin->y);
    constexpr float limit = 16777216.0f;
    // The flag is only cleared here, and hashing goes on either way. For example, with an origin
    // of (10,20), the point (15.5, 22.25) hashes as (5.5, 2.25), and the same shape at origin
    // (110,20) hashes identically.
    if (!(ox >= 0.0f && oy >= 0.0f)) canvas.record_shiftable = false;
    for (const PointF& p : path.points) {
        if (!(p.x >= ox && p.y >= oy && p.x < limit && p.y < limit)) canvas.record_shiftable = false;
        const float shifted[2] = {p.x - ox, p.y - oy};
        canvas.note_paint(shifted, sizeof shifted);
    }
}

void fill_device(PixelCanvas& canvas, const Path& device, DrawColor color) {
    const std::uint8_t alpha = paint_alpha(color.opacity);
    // An invisible fill returns before noting any ink or record.
    if (alpha == 0) return;
    canvas.note_ink(device.bounds());
    note_paint_header(canvas, 'F', color, Transform::identity());
    note_paint_path(canvas, device);
    cairo_t* cr = canvas.cairo();
    // A measuring canvas has no context and stops here, after recording.
    if (!cr) return;
    emit_fill_path(cr, device, pixmap_box(canvas.pixmap, 4));
    set_paint(cr, color, alpha);
    cairo_fill(cr);
}

// A stroke's ink segment by segment, so that the outline of a large rectangle counts as
// four thin bands rather than everything inside it. A segment's joins and caps lie within
// `reach` of its ends.
void note_stroke_ink(PixelCanvas& canvas, const Path& device, double reach) {
    // For example, a 100×100 outline with a reach of 5 notes four bands each about 10 wide, not
    // one box of 110. A lone move notes nothing, and a close notes the segment back to the
    // subpath's start.
    if (!canvas.ink) return;
    std::size_t at = 0;
    PointF start{}, last{};
    auto note = [&](std::span<const PointF> points) {
        BoxAccumulator box;
        box.add(Point{last.x, last.y});
        for (const PointF& p : points) box.add(Point{p.x, p.y});
        canvas.note_ink(grow_box(box.box, reach));
    };
    for (PathVerb verb : device.verbs) {
        switch (verb) {
            case PathVerb::Move:
                start = last = device.points[at++];
                break;
            case PathVerb::Line:
                note(std::span(&device.points[at], 1));
                last = device.points[at++];
                break;
            case PathVerb::Cubic:
                note(std::span(&device.points[at], 3));
                last = device.points[at + 2];
                at += 3;
                break;
            case PathVerb::Close:
                note(std::span(&start, 1));
                last = start;
                break;
        }
    }
}

// Butt, and any other value, gives a butt cap. MiterClip is drawn as a plain miter.
cairo_line_cap_t cairo_cap(LineCap cap) {
    switch (cap) {
        case LineCap::Round:
            return CAIRO_LINE_CAP_ROUND;
        case LineCap::Square:
            return CAIRO_LINE_CAP_SQUARE;
        case LineCap::Butt:
            break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairo_join(LineJoin join) {
    switch (join) {
        case LineJoin::Round:
            return CAIRO_LINE_JOIN_ROUND;
        case LineJoin::Bevel:
            return CAIRO_LINE_JOIN_BEVEL;
        case LineJoin::Miter:
        case LineJoin::MiterClip:
            break;
    }
    return CAIRO_LINE_JOIN_MITER;
}

}  // namespace

// Negative radii invert the box, so drawable_rect refuses them. A zero radius passes and gives a
// flat outline.
std::optional<Path> ellipse_path(double cx, double cy, double rx, double ry) {
    if (!drawable_rect(cx - rx, cy - ry, cx + rx, cy + ry)) return std::nullopt;
    const double k = 0.5522847498;
    PathBuilder b;
    b.move_to(cx + rx, cy);
    b.cubic_to(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    b.cubic_to(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    b.cubic_to(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    b.cubic_to(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    b.close();
    return std::move(b).finish();
}

void fill_path(PixelCanvas& canvas, std::optional<Path> path, DrawColor color, const Transform& transform) {
    if (!path) return;
    // The caller's transform is applied first, then the canvas's.
    auto device = transformed(*path, canvas.transform * transform);
    if (device) fill_device(canvas, *device, color);
}

void fill_rect(PixelCanvas& canvas, const Box& r, DrawColor color) {
    // rect_path alone would accept an inverted rectangle, so the rectangle rule is checked first.
    if (!drawable_rect(r.x0, r.y0, r.x1, r.y1)) return;
    fill_path(canvas, rect_path(r.x0, r.y0, r.x1, r.y1), color, Transform::identity());
}

void fill_ellipse(PixelCanvas& canvas, DrawColor color, double cx, double cy, double rx, double ry) {
    fill_path(canvas, ellipse_path(cx, cy, rx, ry), color, Transform::identity());
}

void fill_rounded_rect(PixelCanvas& canvas, const Box& r, DrawColor color, double radius) {
    fill_path(canvas, rounded_rect_path(r.x0, r.y0, r.x1, r.y1, radius), color, Transform::identity());
}

void stroke_path(PixelCanvas& canvas, std::optional<Path> path, DrawColor color, const StrokeStyle& style) {
    // A NaN width fails the > test.
    if (!path || !(style.width > 0.0f) || !std::isfinite(style.width)) return;
    const std::uint8_t alpha = paint_alpha(color.opacity);
    if (alpha == 0) return;
    const Transform& m = canvas.transform;
    // The pen is shaped by the transform: it must be invertible, or the rasteriser would
    // refuse every later drawing on this context.
    if (!m.is_invertible()) return;
    auto device = transformed(*path, m);
    if (!device) return;
    // This is the Frobenius norm of the linear part, which is never below its largest stretch. For
    // a uniform scale of 2 it gives √8 ≈ 2.83.
    const double stretch =
        std::sqrt(double{m.sx} * m.sx + double{m.kx} * m.kx + double{m.ky} * m.ky + double{m.sy} * m.sy);
    const double miter = std::isfinite(style.miter_limit) ? std::max(1.0f, style.miter_limit) : 1.0;
    // For example, width 4, a miter limit of 4 and the identity give 2 × 4 × 1.414 + 4 ≈ 15.3.
    const double reach = std::min(1.0e6, double{style.width} / 2 * std::max(miter, 1.5) * stretch) + 4;
    note_stroke_ink(canvas, *device, reach);
    // The header takes the transform because the pen's shape depends on it; the points are hashed
    // already mapped.
    note_paint_header(canvas, 'S', color, m);
    canvas.note_paint_value(style.width);
    canvas.note_paint_value(style.miter_limit);
    canvas.note_paint_value(static_cast<std::uint8_t>(style.cap));
    canvas.note_paint_value(static_cast<std::uint8_t>(style.join));
    note_paint_path(canvas, *device);
    cairo_t* cr = canvas.cairo();
    if (!cr) return;
    emit_stroke_path(cr, *device, pixmap_box(canvas.pixmap, reach));

    // The path has already been emitted in device coordinates, so this matrix only shapes the pen
    // when cairo_stroke runs.
    cairo_matrix_t matrix{m.sx, m.ky, m.kx, m.sy, m.tx, m.ty};
    cairo_set_matrix(cr, &matrix);
    // Wider than any pixmap can show; keeps the outline inside the fixed-point range.
    cairo_set_line_width(cr, std::min(double{style.width}, 1.0e6 / std::max(stretch, 1e-30)));
    cairo_set_miter_limit(cr, miter);
    cairo_set_line_cap(cr, cairo_cap(style.cap));
    cairo_set_line_join(cr, cairo_join(style.join));
    set_paint(cr, color, alpha);
    cairo_stroke(cr);
    // Later drawings on this context emit device coordinates, so the matrix must go back to
    // identity.
    cairo_identity_matrix(cr);
}

void stroke_rect(PixelCanvas& canvas, const Box& r, DrawColor color, double width) {
    if (!drawable_rect(r.x0, r.y0, r.x1, r.y1)) return;
    stroke_path(canvas, rect_path(r.x0, r.y0, r.x1, r.y1), color, {narrow(width), 4, LineCap::Butt, LineJoin::Miter});
}

void stroke_ellipse(PixelCanvas& canvas, DrawColor color, double cx, double cy, double rx, double ry, double width) {
    stroke_path(canvas, ellipse_path(cx, cy, rx, ry), color, {narrow(width), 4, LineCap::Butt, LineJoin::Miter});
}

void stroke_line(PixelCanvas& canvas, DrawColor color, double x0, double y0, double x1, double y1, double width) {
    PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    stroke_path(canvas, std::move(b).finish(), color, {narrow(width), 4, LineCap::Butt, LineJoin::Miter});
}

namespace {

// Whether the polygon `points`, mapped through `t`, lies wholly beyond one side of `box`,
// with room to spare for rounding; false where that cannot be told (a point not finite).
bool mapped_beyond(std::span<const Point> points, const Transform& t, const Box& box) {
    // Corners are narrowed as transformed() narrows points, so this test sees the same numbers as
    // the hole it may skip.
    if (points.empty() || !t.is_finite()) return false;
    BoxAccumulator scene;
    for (Point p : points) {
        if (!is_finite(p)) return false;
        scene.add(p);
    }
    // An affine map keeps the polygon within the hull of its box's mapped corners.
    const Box& s = scene.box;
    BoxAccumulator mapped;
    for (const Point c : {Point{s.x0, s.y0}, Point{s.x1, s.y0}, Point{s.x0, s.y1}, Point{s.x1, s.y1}})
        mapped.add(Point{t.map_x(narrow(c.x), narrow(c.y)), t.map_y(narrow(c.x), narrow(c.y))});
    const Box& m = mapped.box;
    if (!box_is_finite(m)) return false;
    // The slack is 2 pixels plus a part relative to the magnitude of the box, which covers float
    // rounding far from the origin.
    const double slack = 2 + 1e-5 * (std::fabs(m.x0) + std::fabs(m.y0) + std::fabs(m.x1) + std::fabs(m.y1));
    return m.x1 + slack < box.x0 || m.x0 - slack > box.x1 || m.y1 + slack < box.y0 || m.y0 - slack > box.y1;
}

}  // namespace

void fill_path_except(PixelCanvas& canvas, std::optional<Path> path, std::span<const std::vector<Point>> holes,
                      DrawColor color, bool every_hole) {
    // With no holes, this is a plain fill through the identity.
    if (holes.empty()) return fill_path(canvas, std::move(path), color, Transform::identity());
    if (!path) return;
    auto device = transformed(*path, canvas.transform);
    if (!device) return;
    const std::uint8_t alpha = paint_alpha(color.opacity);
    Pixmap& pixmap = canvas.pixmap;
    const auto bounds = device->bounds();
    // Zero, negative and NaN values give 0, and large values are capped at 2^32 - 1. For example,
    // bounds of 3.4 to 7.2 give columns 2 up to 9, with 9 excluded.
    auto column = [](double v) -> std::uint64_t {
        if (!(v > 0)) return 0;
        return static_cast<std::uint64_t>(std::min(v, 4294967295.0));
    };
    const std::uint64_t x0 = column(std::floor(bounds.x0) - 1);
    const std::uint64_t x1 = std::min<std::uint64_t>(pixmap.width, column(std::ceil(bounds.x1) + 1));
    const std::uint64_t y0 = column(std::floor(bounds.y0) - 1);
    const std::uint64_t y1 = std::min<std::uint64_t>(pixmap.height, column(std::ceil(bounds.y1) + 1));
    if (x0 >= x1 || y0 >= y1 || alpha == 0) return;
    // Ink is the whole pixel box, whatever the holes cover.
    canvas.note_ink(Box{double(x0), double(y0), double(x1), double(y1)});
    note_paint_header(canvas, 'X', color, canvas.transform);
    note_paint_path(canvas, *device);
    // Holes are hashed as their count and then their points as given, without the origin shift.
    for (const auto& hole : holes) {
        canvas.note_paint_value(hole.size());
        canvas.note_paint(hole.data(), hole.size() * sizeof(Point));
    }
    cairo_t* cr = canvas.cairo();
    if (!cr) return;

    // The mask covers the whole pixmap, or with a canvas's own scratch only the box within
    // what the canvas may write; either way its pixels are the pixmap's.
    CoverageMask* mask = nullptr;
    // The scratch buffer only grows, and its bytes are moved, not copied, into the rebuilt mask.
    if (canvas.mask_scratch) {
        mask = canvas.mask_scratch;
        PixelRect area{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
        if (const std::optional<PixelRect> writable = canvas.writable()) area = intersection(area, *writable);
        if (area.empty()) return;
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, static_cast<int>(area.width));
        if (stride <= 0) return;
        const std::size_t bytes = std::size_t(stride) * area.height;
        if (mask->bytes.size() < bytes) mask->bytes.resize(bytes);
        *mask = CoverageMask{area.width, area.height, std::uint32_t(stride), std::move(mask->bytes), area.x, area.y};
    } else {
        auto& shared = canvas.whole_mask();
        // The whole-pixmap mask is rebuilt only when the pixmap's size changes; otherwise only the
        // box is cleared below.
        if (!shared || shared->width != pixmap.width || shared->height != pixmap.height) {
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, static_cast<int>(pixmap.width));
            if (stride <= 0) return;
            shared = CoverageMask{pixmap.width, pixmap.height, static_cast<std::uint32_t>(stride),
                                  std::vector<std::uint8_t>(std::size_t(stride) * pixmap.height, 0)};
        }
        mask = &*shared;
    }
    // The rows and columns of the box that the mask holds.
    const std::uint64_t mx0 = std::max<std::uint64_t>(x0, mask->x),
                        mx1 = std::min<std::uint64_t>(x1, mask->x + mask->width);
    const std::uint64_t my0 = std::max<std::uint64_t>(y0, mask->y),
                        my1 = std::min<std::uint64_t>(y1, mask->y + mask->height);
    if (mx0 >= mx1 || my0 >= my1) return;
    auto mask_at = [&](std::uint64_t x, std::uint64_t y) {
        return mask->bytes.data() + (y - mask->y) * mask->stride + (x - mask->x);
    };
    // Only the box is cleared, and both contexts are clipped to that box, so stale bytes elsewhere
    // are not used.
    for (std::uint64_t y = my0; y < my1; ++y) std::memset(mask_at(mx0, y), 0, mx1 - mx0);

    cairo_surface_t* mask_surface =
        cairo_image_surface_create_for_data(mask->bytes.data(), CAIRO_FORMAT_A8, static_cast<int>(mask->width),
                                            static_cast<int>(mask->height), static_cast<int>(mask->stride));
    // The device offset lets holes be filled in pixmap coordinates.
    cairo_surface_set_device_offset(mask_surface, -double(mask->x), -double(mask->y));
    cairo_t* mcr = cairo_create(mask_surface);
    cairo_rectangle(mcr, double(x0), double(y0), double(x1 - x0), double(y1 - y0));
    cairo_clip(mcr);
    // The winding rule makes overlapping holes cover their union once.
    cairo_set_fill_rule(mcr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(mcr, 0, 0, 0, 1);
    const Box box{double(x0) - 4, double(y0) - 4, double(x1) + 4, double(y1) + 4};
    for (const auto& hole : holes) {
        // A hole wholly outside the box the mask is clipped to leaves the mask as it is: it
        // is not even built, which spares a crowded scene most holes of every fill.
        if (!every_hole && mapped_beyond(hole, canvas.transform, Box{double(x0), double(y0), double(x1), double(y1)}))
            continue;
        auto hole_path = polyline_path(std::span<const Point>(hole), true);
        if (!hole_path) continue;
        auto hole_device = transformed(*hole_path, canvas.transform);
        if (!hole_device) continue;
        emit_fill_path(mcr, *hole_device, box);
        cairo_fill(mcr);
    }
    cairo_destroy(mcr);
    cairo_surface_flush(mask_surface);
    // Inverting makes hole coverage into paint coverage. For example, a pixel covered fully by a
    // hole becomes 0, and one at 128 becomes 127.
    for (std::uint64_t y = my0; y < my1; ++y) {
        std::uint8_t* row = mask_at(mx0, y);
        for (std::uint64_t x = 0; x < mx1 - mx0; ++x) row[x] = static_cast<std::uint8_t>(255 - row[x]);
    }
    // Cairo is flushed before the direct writes and told of them after, so it does not use stale
    // data.
    cairo_surface_mark_dirty(mask_surface);

    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, double(x0), double(y0), double(x1 - x0), double(y1 - y0));
    cairo_clip(cr);
    emit_fill_path(cr, *device, box);
    // The paint is clipped to the box and the fill path; the saved state is restored after, which
    // removes both clips.
    cairo_clip(cr);
    set_paint(cr, color, alpha);
    // The mask's device offset places its pixels at their pixmap positions.
    cairo_mask_surface(cr, mask_surface, 0, 0);
    cairo_restore(cr);
    // The surface borrows mask->bytes, so it is finished and destroyed before that buffer can
    // change.
    cairo_surface_finish(mask_surface);
    cairo_surface_destroy(mask_surface);
}

void set_rotation(PixelCanvas& canvas, std::optional<Rotation> rotation) {
    // With no rotation, the canvas goes back to base_transform, which drops any other transform
    // set on it.
    if (!rotation) {
        canvas.transform = canvas.base_transform;
        return;
    }
    // The angle goes through float degrees and back, so the rotation is that of a float-degree
    // angle.
    const float degrees = narrow(rotation->angle * 57.29577951308232);
    const float radians = degrees * 0.017453292f;
    const float c = std::cos(radians), s = std::sin(radians);
    const float cx = narrow(rotation->cx), cy = narrow(rotation->cy);
    // The rotation turns about (cx, cy) in scene space and is applied before base_transform.
    canvas.transform = canvas.base_transform * Transform::translate(cx, cy) * Transform{c, -s, s, c, 0, 0} *
                       Transform::translate(-cx, -cy);
}

}  // namespace qv
