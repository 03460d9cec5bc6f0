#include "raster/scene/draw_scene_object.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/document/object_bounds.h"
#include "raster/canvas/device_path.h"
#include "raster/canvas/draw_color.h"
#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "raster/text/wrap_text.h"

namespace qv {

namespace {

constexpr float highlighter_opacity = 0.3f;

DrawColor opaque(Rgb color) { return {1.0f, color.r, color.g, color.b}; }

bool is_closed(const Polyline& line) {
    return line.size() >= 3 && line.front().x == line.back().x && line.front().y == line.back().y;
}

float narrow_width(double width) {
    if (!(width >= 0.0)) return 0.0f;  // NaN and negative widths draw nothing
    return static_cast<float>(std::min(width, 1.0e30));
}

// The turn of a text about the centre of its box, computed exactly as the canvas turns
// its drawing, but from no transform at all: it applies before the canvas transform.
Transform text_turn(Canvas& canvas, const SceneObject& object) {
    if (object.rotation == 0.0) return Transform::identity();
    Point centre = box_centre(object_bounds(object));
    Transform saved = canvas.transform;
    Transform saved_base = canvas.base_transform;
    canvas.base_transform = Transform::identity();
    set_rotation(canvas, Rotation{centre.x, centre.y, object.rotation});
    Transform turn = canvas.transform;
    canvas.transform = saved;
    canvas.base_transform = saved_base;
    return turn;
}

// A run is handed to the rasteriser as a line through its points; a run that is something
// else, or lies too far out for the rasteriser's numbers, goes through the general path.
bool is_plain_polyline(const Path& path) {
    if (path.verbs.size() != path.points.size() || path.verbs.empty() || path.verbs.front() != PathVerb::Move)
        return false;
    return std::all_of(path.verbs.begin() + 1, path.verbs.end(), [](PathVerb v) { return v == PathVerb::Line; });
}

}  // namespace

std::optional<DeviceStroke> prepare_stroke(const SceneObject& object, const Transform& m, std::uint32_t width,
                                           std::uint32_t height) {
    const Stroke* stroke = std::get_if<Stroke>(&object.kind);
    if (stroke == nullptr) return std::nullopt;
    std::vector<WidthRun> runs = stroke_width_runs(object);
    if (runs.empty()) return std::nullopt;
    DeviceStroke out;
    out.color = opaque(object.color);
    out.color.opacity = stroke->highlight ? highlighter_opacity : 1.0f;
    out.transform = m;
    if (paint_alpha(out.color.opacity) == 0 || !m.is_invertible()) return std::nullopt;

    out.stretch = std::sqrt(double{m.sx} * m.sx + double{m.kx} * m.kx + double{m.ky} * m.ky + double{m.sy} * m.sy);
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    for (WidthRun& run : runs) {
        float run_width = narrow_width(run.width);
        if (!(run_width > 0.0f) || !std::isfinite(run_width) || run.points.size() < 2) continue;
        std::optional<Path> path = polyline_path(std::span<const Point>(run.points), false);
        // The run's points in full precision are not needed again: a long stroke holds
        // one copy of them at a time.
        run.points = {};
        if (!path) continue;
        std::optional<Path> device = transformed(*path, m);
        path.reset();
        if (!device) continue;
        double reach = std::min(1.0e6, double{run_width} / 2 * out.stretch) + 2;
        Box b = device->bounds();
        x0 = std::min(x0, b.x0 - reach);
        y0 = std::min(y0, b.y0 - reach);
        x1 = std::max(x1, b.x1 + reach);
        y1 = std::max(y1, b.y1 + reach);
        out.runs.push_back({std::move(*device), run_width, reach, {}});
    }
    // The group costs what it covers: keep it to the strokes inside the pixmap.
    x0 = std::max(std::floor(x0), 0.0);
    y0 = std::max(std::floor(y0), 0.0);
    x1 = std::min(std::ceil(x1), static_cast<double>(width));
    y1 = std::min(std::ceil(y1), static_cast<double>(height));
    if (out.runs.empty() || !(x0 < x1) || !(y0 < y1)) return std::nullopt;
    out.group = Box{x0, y0, x1, y1};
    for (DeviceStroke::Run& run : out.runs) {
        run.in_pieces = is_plain_polyline(run.path) && fits_device_range(run.path);
        if (!run.in_pieces) continue;
        const std::vector<PointF>& points = run.path.points;
        const std::size_t segments = points.size() - 1;
        run.pieces.reserve((segments + DeviceStroke::piece_segments - 1) / DeviceStroke::piece_segments);
        for (std::size_t first = 0; first < segments; first += DeviceStroke::piece_segments) {
            const std::size_t last = std::min(segments, first + DeviceStroke::piece_segments);
            float top = points[first].y, bottom = top;
            for (std::size_t i = first + 1; i <= last; ++i) {
                top = std::min(top, points[i].y);
                bottom = std::max(bottom, points[i].y);
            }
            run.pieces.push_back({top, bottom});
        }
    }
    return out;
}

namespace {

// Only the pieces of a run that come within its reach of the rows the canvas may write:
// what lies further off puts no coverage on those rows. Where a piece is left out the line
// ends and starts again, and its round ends lie out of reach of those rows too.
void emit_run_near_rows(cairo_t* cr, const DeviceStroke::Run& run, double top, double bottom) {
    cairo_new_path(cr);
    const std::vector<PointF>& points = run.path.points;
    bool open = false;
    for (std::size_t k = 0; k < run.pieces.size(); ++k) {
        const DeviceStroke::Piece piece = run.pieces[k];
        if (double{piece.bottom} < top - run.reach || double{piece.top} > bottom + run.reach) {
            open = false;
            continue;
        }
        const std::size_t first = k * DeviceStroke::piece_segments;
        const std::size_t last = std::min(points.size() - 1, first + DeviceStroke::piece_segments);
        if (!open) cairo_move_to(cr, points[first].x, points[first].y);
        for (std::size_t i = first + 1; i <= last; ++i) cairo_line_to(cr, points[i].x, points[i].y);
        open = true;
    }
}

}  // namespace

// All runs of a stroke filled as one shape: each run is stroked into an alpha group, which
// then paints the colour once, so crossings of a highlighter are not darker.
void paint_stroke(PixelCanvas& canvas, const DeviceStroke& stroke) {
    const auto [x0, y0, x1, y1] = stroke.group;
    const DrawColor color = stroke.color;
    const Transform& m = stroke.transform;
    canvas.note_ink(Box{x0 + 1, y0 + 1, x1 - 1, y1 - 1});
    if (canvas.paint_record) {
        note_paint_header(canvas, 'P', color, m);
        for (const DeviceStroke::Run& run : stroke.runs) {
            canvas.note_paint_value(run.width);
            canvas.note_paint_value(run.path.points.size());
            canvas.note_paint(run.path.points.data(), run.path.points.size() * sizeof(PointF));
        }
    }
    cairo_t* cr = canvas.cairo();
    if (cr == nullptr) return;
    const std::optional<PixelRect> writable = canvas.writable();
    const double rows_top = writable ? writable->y : 0.0;
    const double rows_bottom = static_cast<double>(writable ? writable->y + writable->height : canvas.pixmap.height);

    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 4);
    for (const DeviceStroke::Run& run : stroke.runs) {
        const Box keep{x0 - run.reach, y0 - run.reach, x1 + run.reach, y1 + run.reach};
        if (run.in_pieces)
            emit_run_near_rows(cr, run, rows_top, rows_bottom);
        else
            emit_stroke_path(cr, run.path, keep);
        cairo_matrix_t matrix{m.sx, m.ky, m.kx, m.sy, m.tx, m.ty};
        cairo_set_matrix(cr, &matrix);
        cairo_set_line_width(cr, std::min(run.width, 1.0e6 / std::max(stroke.stretch, 1e-30)));
        cairo_stroke(cr);
        cairo_identity_matrix(cr);
    }
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    cairo_set_source_rgba(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0, paint_alpha(color.opacity) / 255.0);
    cairo_mask(cr, coverage);
    cairo_pattern_destroy(coverage);
    cairo_restore(cr);
}

namespace {

void draw_stroke(PixelCanvas& canvas, const SceneObject& object) {
    if (std::optional<DeviceStroke> stroke =
            prepare_stroke(object, canvas.transform, canvas.pixmap.width, canvas.pixmap.height))
        paint_stroke(canvas, *stroke);
}

// The lines [first, end) of a text box, lines of `line_height` from `top` down, that may
// put ink on the pixmap under `m`. Only these are laid out and drawn, so a frame of a
// long box costs what its visible part costs. Glyphs may reach beyond their line (tall
// marks, stacked accents): lines within a few line heights of the view are kept.
std::pair<std::size_t, std::size_t> lines_in_view(const Transform& m, const Pixmap& pixmap, double top,
                                                  double line_height, std::size_t count) {
    if (!m.is_invertible() || !(line_height > 0) || !std::isfinite(top) || !std::isfinite(line_height))
        return {0, count};
    // The pixmap's corners in the text's own coordinates: y is what picks the lines.
    const double det = double{m.sx} * m.sy - double{m.kx} * m.ky;
    double y_min = std::numeric_limits<double>::infinity(), y_max = -y_min;
    for (const auto& [dx, dy] :
         {std::pair{0.0, 0.0}, std::pair{double(pixmap.width), 0.0}, std::pair{0.0, double(pixmap.height)},
          std::pair{double(pixmap.width), double(pixmap.height)}}) {
        const double y = (-double{m.ky} * (dx - m.tx) + double{m.sx} * (dy - m.ty)) / det;
        y_min = std::min(y_min, y);
        y_max = std::max(y_max, y);
    }
    if (!std::isfinite(y_min) || !std::isfinite(y_max)) return {0, count};
    constexpr double reach_lines = 4;
    const double from = std::floor((y_min - top) / line_height - reach_lines);
    const double to = std::ceil((y_max - top) / line_height + reach_lines);
    const double n = static_cast<double>(count);
    const auto first = static_cast<std::size_t>(std::clamp(from, 0.0, n));
    const auto end = static_cast<std::size_t>(std::clamp(to, 0.0, n));
    return {first, std::max(first, end)};
}

void draw_text_object(Canvas& canvas, const SceneObject& object, const Text& text) {
    Transform turn = text_turn(canvas, object);
    if (!text.label) {
        Box rect{text.at.x, text.at.y, text.at.x + text.extent.width + 20, text.at.y + text.extent.height + 20};
        draw_text(canvas, text.text, rect, TextStyle::Annotation, opaque(object.color), text.size, turn, true);
        return;
    }

    Box box = object_bounds(object);
    fill_path(canvas, rounded_rect_path(box.x0, box.y0, box.x1, box.y1, 0.25 * text.size), opaque(object.color), turn);
    Rgb ink = text.ink ? *text.ink : contrast_text_color(object.color);

    bool wrapping = text.label->kind == LabelKind::Wrap;
    double content_width = wrapping ? text.label->wrap_width : text.extent.width;
    double line_height = text.size * double{1.2f};
    std::vector<std::string_view> lines =
        wrap_text_lines(canvas.engine, text.text, wrapping, text.size, text.label->wrap_width);
    const auto [first, end] =
        lines_in_view(canvas.transform * turn, canvas.pixmap, text.at.y, line_height, lines.size());
    for (std::size_t i = first; i < end; ++i) {
        // Measured as a long line is, without laying it out whole.
        double width = measure_text(canvas.engine, lines[i], TextStyle::Annotation, text.size).first;
        Point top_left{text.at.x + std::max(0.0, (content_width - width) * 0.5),
                       text.at.y + static_cast<double>(i) * line_height};
        Box rect{top_left.x, top_left.y, top_left.x + 1'000'000, top_left.y + 1'000'000};
        draw_text(canvas, lines[i], rect, TextStyle::Annotation, opaque(ink), text.size, turn, true);
    }
}

StrokeStyle outline_style(const SceneObject& object) {
    float width = narrow_width(object.width);
    if (const Arrow* arrow = std::get_if<Arrow>(&object.kind); arrow != nullptr && !arrow->head) {
        return {width, 4, LineCap::Round, LineJoin::Round};
    }
    return {width, 4, LineCap::Butt, LineJoin::Miter};
}

void draw_outlined(PixelCanvas& canvas, SceneObjects objects, std::size_t index) {
    const SceneObject& object = objects[index];
    StrokeStyle style = outline_style(object);
    bool is_arrow = std::holds_alternative<Arrow>(object.kind);
    bool has_head = is_arrow && std::get<Arrow>(object.kind).head;
    DrawColor color = opaque(object.color);

    for (const Polyline& line : build_object_path(object, objects)) {
        bool closed = is_closed(line);
        if (!is_arrow) {
            for (const FillEntry& entry : object.fill) {
                // Only shapes above this one in the list cut holes into its fill.
                std::vector<Polyline> holes = collect_shape_outlines(entry, objects, index + 1);
                fill_path_except(canvas, polyline_path(std::span<const Point>(line), true), holes, opaque(entry.color));
            }
        }
        if (is_arrow && closed) {
            fill_path(canvas, polyline_path(std::span<const Point>(line), true), color, Transform::identity());
            continue;
        }
        if (has_head && !line.empty()) {
            double radius = object.width / 2;
            fill_ellipse(canvas, color, line.front().x, line.front().y, radius, radius);
        }
        stroke_path(canvas, polyline_path(std::span<const Point>(line), closed), color, style);
    }
}

}  // namespace

std::vector<Polyline> collect_shape_outlines(const FillEntry& entry, SceneObjects objects, std::size_t start) {
    std::vector<Polyline> outlines;
    for (std::size_t i : objects.positions_of(entry.ids, start)) {
        const SceneObject& object = objects[i];
        bool shape = std::holds_alternative<Rectangle>(object.kind) || std::holds_alternative<Ellipse>(object.kind);
        if (!shape) continue;
        for (Polyline& line : build_object_path(object, objects)) outlines.push_back(std::move(line));
    }
    return outlines;
}

bool draws_text(const SceneObject& object) { return std::holds_alternative<Text>(object.kind); }

bool changes_when_cut_at_rows(const SceneObject& object) { return draws_text(object) && object.rotation != 0.0; }

void draw_shape_at(PixelCanvas& canvas, SceneObjects objects, std::size_t index) {
    const SceneObject& object = objects[index];
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Blur> || std::is_same_v<Kind, Text>) {
                // Blur regions change the pixels beneath, before anything is drawn; texts
                // need the text engine.
            } else if constexpr (std::is_same_v<Kind, Stroke>) {
                draw_stroke(canvas, object);
            } else {
                draw_outlined(canvas, objects, index);
            }
        },
        object.kind);
}

void draw_scene_object_at(Canvas& canvas, SceneObjects objects, std::size_t index) {
    const SceneObject& object = objects[index];
    if (const Text* text = std::get_if<Text>(&object.kind))
        draw_text_object(canvas, object, *text);
    else
        draw_shape_at(canvas, objects, index);
}

void draw_scene_object(Canvas& canvas, std::span<const SceneObject> objects, bool skip, std::uint64_t skip_id) {
    const ObjectIndex index(objects);
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (!skip || objects[i].id != skip_id) draw_scene_object_at(canvas, SceneObjects(objects, index), i);
}

}  // namespace qv
