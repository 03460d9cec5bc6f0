/*
 * Draws what the editor shows over the painted objects: the open text box, the editing previews
 * and handles, and the width and height fields. Sizes scale with the interface scale `s`, and
 * later strokes land on top of earlier ones. draw_editing_overlays runs its helpers in a fixed
 * order, so the selected frame covers hover outlines and the marquee rectangle covers everything.
 * draw_text_editor sets a rotation on the shared canvas and clears it again before returning. The
 * other functions leave the canvas state as they found it.
 */
#include "linux/editor/editor_frame_overlays.h"

#include <algorithm>
#include <cmath>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/fill.h"
#include "core/editor/hit_test.h"
#include "core/editor/selection_edits.h"
#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/editor/input_routing.h"
#include "ui/overlay/region_handles.h"
#include "ui/overlay/selection_outline.h"
#include "ui/text/text_layout.h"

namespace qv {
namespace {

// Takes 0xRRGGBB and splits it by shifts: 0x64AAFF gives red 0x64, green 0xAA and blue 0xFF, with
// opacity in the first field.
constexpr DrawColor rgb(std::uint32_t hex, float opacity = 1.0f) {
    return DrawColor{opacity, std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex)};
}
constexpr DrawColor color_of(Rgb c) { return DrawColor{1.0f, c.r, c.g, c.b}; }

constexpr DrawColor accent = rgb(0x64AAFF);
constexpr DrawColor erase_red = rgb(0xEB4034);
constexpr DrawColor highlight = rgb(0x58A6FF, 0.4f);
constexpr DrawColor light = rgb(0xFAFAFA);
constexpr DrawColor dark = rgb(0x202020);

double text_width(TextEngine& engine, std::string_view text, TextStyle style, double size) {
    return measure_text(engine, text, style, size).first;
}

// Only spaces, tabs and newlines are stripped, so a boxed line is centred on its visible ink. The
// drawn line itself keeps them.
std::string_view trim_end(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

void stroke_polyline(Canvas& canvas, std::span<const Point> points, DrawColor color, double width) {
    for (std::size_t i = 1; i < points.size(); ++i)
        stroke_line(canvas, color, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, width);
}

// Repeats the first corner to close the outline. The canvas box is passed to dash_polyline as the
// frame, and `s` sets both the dashing and the stroke width.
void stroke_dashed_polygon(Canvas& canvas, const std::array<Point, 4>& corners, DrawColor color, double s) {
    const Point closed[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
    const Box frame{0, 0, double(canvas.pixmap.width), double(canvas.pixmap.height)};
    for (const Dash& dash : dash_polyline(closed, s, frame))
        stroke_line(canvas, color, dash.from.x, dash.from.y, dash.to.x, dash.to.y, s);
}

// The object's box grown by 3 × `s`, turned by its angle: the dashed outline of hover,
// marquee, attach and erase previews.
std::array<Point, 4> grown_outline(const SceneObject& object, SceneObjects objects, double s) {
    // Arrows and unturned objects use their visual bounds with no angle. A turned shape uses its
    // plain bounds, turned by its rotation, so the outline follows its sides.
    const bool line = std::holds_alternative<Arrow>(object.kind);
    if (line || std::fabs(object.rotation) <= 1e-9)
        return rotated_rect_corners_at(object_visual_bounds(object, objects), 0.0, 3 * s);
    return rotated_rect_corners_at(object_bounds(object), object.rotation, 3 * s);
}

void outline_ids(Canvas& canvas, const EditorState& state, std::span<const std::uint64_t> ids, DrawColor color,
                 double scale, double s) {
    // The objects of a large selection find their boxes through one index; a few scan.
    const std::optional<ObjectIndex> index = ids.size() > 16 ? std::optional<ObjectIndex>(state.objects) : std::nullopt;
    const SceneObjects objects = index ? SceneObjects(state.objects, *index) : SceneObjects(state.objects);
    for (std::uint64_t id : ids)
        if (const SceneObject* object = objects.find(id))
            stroke_dashed_polygon(canvas, grown_outline(*object, objects, s), color, scale);
}

}  // namespace

// Nothing is drawn without an open field, and this return comes before any rotation is set.
void draw_text_editor(Canvas& canvas, const EditorApp& app, double s, bool caret_visible) {
    if (!app.edit.ui.text_editor) return;
    const TextField& field = *app.edit.ui.text_editor;
    TextEngine& engine = canvas.engine;
    const double size = field.size;
    const double lh = field_line_height(engine, TextStyle::Annotation, size);
    const auto [w, h] = editor_text_size(engine, field);
    const std::vector<VisualLine> lines = editor_text_lines(engine, field);
    // Falls back to 2 when `s` is not finite, so the caret width below stays usable.
    const double cw = std::isfinite(s) ? 2 * s : 2;
    const bool boxed = field.label.has_value();
    // A plain text uses the field colour. A boxed label fills its box with that colour and writes
    // in `ink`, or else in a colour contrasting with the box.
    const DrawColor text_color =
        !boxed ? color_of(field.color) : color_of(field.ink.value_or(contrast_text_color(field.color)));
    const std::string_view text = field.text;
    if (field.angle != 0) set_rotation(canvas, Rotation{field.origin.x + w / 2, field.origin.y + h / 2, field.angle});
    // The box extends past the text by 0.4×size on the sides and 0.25×size above and below. With
    // size 20 that is 8 and 5 pixels, with a corner radius of 5.
    if (boxed)
        fill_rounded_rect(canvas,
                          {field.origin.x - 0.4 * size, field.origin.y - 0.25 * size, field.origin.x + w + 0.4 * size,
                           field.origin.y + h + 0.25 * size},
                          color_of(field.color), 0.25 * size);
    const auto [sel_start, sel_end] = selection_range(field);
    std::vector<double> line_x(lines.size());
    // First pass: place each line and paint its selection highlight, so the text drawn in the
    // second pass lies over the highlight.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view shown = trim_end(text.substr(lines[i].start, lines[i].end - lines[i].start));
        const double width = text_width(engine, shown, TextStyle::Annotation, size);
        line_x[i] = field.origin.x + (boxed ? std::max(0.0, (w - width) / 2) : 0.0);
        const double y = field.origin.y + double(i) * lh;
        // Runs only when the selection overlaps this line. Its ends are clamped to the line, and
        // x0 and x1 are measured from the line start.
        if (sel_start != sel_end && sel_start < lines[i].end && sel_end > lines[i].start) {
            const std::size_t a = std::max(sel_start, lines[i].start), b = std::min(sel_end, lines[i].end);
            const double x0 = line_x[i] + text_width(engine, text.substr(lines[i].start, a - lines[i].start),
                                                     TextStyle::Annotation, size);
            double x1 = x0 + text_width(engine, text.substr(a, b - a), TextStyle::Annotation, size);
            // A selection running past the line end gets 0.3×size more, so a selected line break
            // shows.
            if (sel_end > lines[i].end) x1 += 0.3 * size;
            fill_rect(canvas, {x0, y, x1, y + lh}, highlight);
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = text.substr(lines[i].start, lines[i].end - lines[i].start);
        const double y = field.origin.y + double(i) * lh;
        // The 1e6 box is there so that nothing is clipped or wrapped again; the lines were already
        // broken by editor_text_lines.
        draw_text(canvas, line, {line_x[i], y, line_x[i] + 1e6, y + 1e6}, TextStyle::Annotation, text_color, size,
                  Transform::identity(), false);
    }
    // The caret shows only with no selection (caret equals anchor), and only when there is at
    // least one line to place it on.
    if (caret_visible && field.caret == field.anchor && !lines.empty()) {
        const std::size_t i = caret_line(lines, field.caret);
        // At least size/12 wide: size 24 with s=1.5 gives max(2, 3) = 3.
        const double width = std::isfinite(cw) ? std::max(size / 12, cw) : size / 12;
        double x = line_x[i] + text_width(engine, text.substr(lines[i].start, field.caret - lines[i].start),
                                          TextStyle::Annotation, size);
        // At a line start the caret moves right by half its width, keeping the stroke inside the
        // text. At or past the end it moves by a full width.
        if (field.caret == lines[i].start)
            x += width / 2;
        else if (field.caret >= lines[i].end)
            x += width;
        const double y = field.origin.y + double(i) * lh;
        stroke_line(canvas, text_color, x, y, x, y + lh, width);
    }
    set_rotation(canvas, std::nullopt);
}

namespace {

// The outlines of a fill region owned by an object (its outline and the holes above it) or
// by the background (the holes and the region just inside its frame).
std::vector<Polyline> fill_outlines(const EditorUiState& ui, const FillEntry& entry, FillOwner owner, double s) {
    const std::vector<SceneObject>& objects = ui.state.objects;
    // A background region lists every shape it leaves out: its holes are found by id.
    const ObjectIndex index(objects);
    std::vector<Polyline> outlines;
    // An owned region uses the owner's outline plus the holes cut by shapes stacked above it,
    // which are gathered from index owner+1 on.
    if (owner) {
        outlines = selection_outline(objects, *owner, s);
        for (Polyline& hole : gather_shape_outlines(entry, SceneObjects(objects, index), *owner + 1))
            outlines.push_back(std::move(hole));
        return outlines;
    }
    // A background region gathers holes from every object, then adds its frame inset by 3×s. This
    // needs region_box to hold a value.
    outlines = gather_shape_outlines(entry, SceneObjects(objects, index), 0);
    const Box r = *region_box(ui);
    const double d = 3 * s;
    outlines.push_back(
        {{r.x0 + d, r.y0 + d}, {r.x1 - d, r.y0 + d}, {r.x1 - d, r.y1 - d}, {r.x0 + d, r.y1 - d}, {r.x0 + d, r.y0 + d}});
    return outlines;
}

// Drawn only in fill mode with the pointer free for the canvas and a region present. The pointer
// must lie inside the region, edges included.
void draw_fill_preview(Canvas& canvas, const EditorApp& app, double s) {
    const EditorUiState& ui = app.edit.ui;
    const Point p = pointer_point(ui);
    if (!ui.fill_mode || !pointer_free_for_canvas(ui) || !ui.region) return;
    if (p.x < ui.region->x0 || p.x > ui.region->x1 || p.y < ui.region->y0 || p.y > ui.region->y1) return;
    const std::vector<SceneObject>& objects = ui.state.objects;
    const FillTarget target = find_fill_target(ui.state, app.held.alt, p);
    std::vector<Polyline> outlines;
    // This default colour remains for an existing entry, which is outlined rather than recoloured.
    Rgb color{0x64, 0xAA, 0xFF};
    if (const auto* recolor = std::get_if<fill_target::Recolor>(&target)) {
        // Recolouring to the colour the object already has would change nothing, so no preview is
        // drawn.
        if (objects[recolor->index].color == recolor->color) return;
        outlines = selection_outline(objects, recolor->index, s);
        color = recolor->color;
    } else if (const auto* region = std::get_if<fill_target::NewRegion>(&target)) {
        color = region->color;
        outlines = fill_outlines(ui, FillEntry{region->color, region->holes}, region->owner, s);
    } else if (const auto* existing = std::get_if<fill_target::ExistingEntry>(&target)) {
        const std::vector<FillEntry>& list = existing->owner ? objects[*existing->owner].fill : ui.state.background;
        // Guards against an entry index beyond its list. Any other kind of target draws nothing.
        if (existing->entry >= list.size()) return;
        outlines = fill_outlines(ui, list[existing->entry], existing->owner, s);
    } else {
        return;
    }
    // Picks the outline border with the usual 0.299/0.587/0.114 luma weights. For (100,170,255)
    // the luma is about 158.8, above 128, so the border is dark.
    const double luma = 0.299 * color.r + 0.587 * color.g + 0.114 * color.b;
    const DrawColor contrast = luma > 128 ? dark : light;
    const Box frame{0, 0, double(canvas.pixmap.width), double(canvas.pixmap.height)};
    std::vector<Dash> dashes;
    for (const Polyline& outline : outlines)
        for (const Dash& dash : dash_polyline(outline, s, frame)) dashes.push_back(dash);
    // Every wide contrast dash is stroked before any coloured one. Otherwise a later dash's border
    // would cover an earlier dash's colour where they cross.
    for (const Dash& d : dashes) stroke_line(canvas, contrast, d.from.x, d.from.y, d.to.x, d.to.y, 3 * s);
    for (const Dash& d : dashes) stroke_line(canvas, color_of(color), d.from.x, d.from.y, d.to.x, d.to.y, 1.5 * s);
}

void draw_selected_frame(Canvas& canvas, const EditorApp& app, double s) {
    const EditorState& state = app.edit.ui.state;
    // The frame and handles apply only to a single selected object that has a frame.
    if (state.selected_ids.size() != 1) return;
    const SceneObject* object = find_object(state.objects, state.selected_ids.front());
    std::optional<ObjectFrame> frame = selected_object_frame(state);
    if (!object || !frame) return;
    if (frame->angle == 0) {
        const Box& b = frame->box;
        // The outline sits 3×s outside the box. Each corner gets a square 8×s across, drawn on the
        // box's own corners.
        stroke_rect(canvas, {b.x0 - 3 * s, b.y0 - 3 * s, b.x1 + 3 * s, b.y1 + 3 * s}, accent, s);
    } else {
        const auto corners = rotated_rect_corners_at(frame->box, frame->angle, 3 * s);
        const Point closed[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
        stroke_polyline(canvas, closed, accent, s);
    }
    for (const Point& c : rotated_rect_corners(frame->box, frame->angle))
        fill_rect(canvas, {c.x - 4 * s, c.y - 4 * s, c.x + 4 * s, c.y + 4 * s}, accent);
    if (std::optional<Point> handle = rotation_handle_on_screen(app.edit.ui)) {
        const auto corners = rotated_rect_corners(frame->box, frame->angle);
        // The rotation handle is tied to the midpoint of the first two corners by a line.
        const Point top{(corners[0].x + corners[1].x) / 2, (corners[0].y + corners[1].y) / 2};
        stroke_line(canvas, accent, top.x, top.y, handle->x, handle->y, s);
        fill_ellipse(canvas, dark, handle->x, handle->y, 6 * s, 6 * s);
        stroke_ellipse(canvas, accent, handle->x, handle->y, 6 * s, 6 * s, 2 * s);
    }
    if (std::optional<BendHandle> bend = bend_handle_position(state)) {
        fill_ellipse(canvas, accent, bend->point.x, bend->point.y, 5 * s, 5 * s);
        stroke_ellipse(canvas, light, bend->point.x, bend->point.y, 5 * s, 5 * s, 1.5 * s);
    }
}

void draw_text_box_handles(Canvas& canvas, const EditorApp& app, double s) {
    const EditorUiState& ui = app.edit.ui;
    if (!pointer_free_for_canvas(ui)) return;
    const Point p = pointer_point(ui);
    const std::optional<std::uint64_t> id = text_object_at(ui.state, p);
    if (!id) return;
    const std::optional<std::array<Point, 4>> handles = text_box_handle_points(ui.state, *id);
    if (!handles) return;
    const bool on_handle = text_box_handle_at(ui.state, p).has_value();
    for (const Point& h : *handles) {
        // When the pointer is on a handle, the handles within 9×s of it are drawn larger with a
        // plus mark. All other handles stay small.
        if (on_handle && distance(h, p) <= 9 * s) {
            fill_ellipse(canvas, accent, h.x, h.y, 6 * s, 6 * s);
            stroke_ellipse(canvas, accent, h.x, h.y, 6 * s, 6 * s, 1.5 * s);
            stroke_line(canvas, light, h.x - 2.5 * s, h.y, h.x + 2.5 * s, h.y, 1.5 * s);
            stroke_line(canvas, light, h.x, h.y - 2.5 * s, h.x, h.y + 2.5 * s, 1.5 * s);
        } else {
            fill_ellipse(canvas, light, h.x, h.y, 4 * s, 4 * s);
            stroke_ellipse(canvas, accent, h.x, h.y, 4 * s, 4 * s, 1.5 * s);
        }
    }
}

}  // namespace

void draw_editing_overlays(Canvas& canvas, const EditorApp& app, double s) {
    const EditorUiState& ui = app.edit.ui;
    const EditorState& state = ui.state;
    // The fill preview and erase outlines come before the text-editor check, so they still show
    // while a text box is open.
    draw_fill_preview(canvas, app, s);
    const Gesture* gesture = state.gesture ? &*state.gesture : nullptr;
    if (gesture)
        if (const auto* erase = std::get_if<gesture::Erase>(&gesture->kind))
            outline_ids(canvas, state, erase->erased, erase_red, 1.5 * s, s);
    if (ui.text_editor) return;

    // A marquee counts only when both of its points are finite; otherwise neither its outline nor
    // its rectangle is drawn.
    const bool marquee = gesture && std::holds_alternative<gesture::Marquee>(gesture->kind) &&
                         is_finite(gesture->press) && is_finite(gesture->latest);
    const Point p = pointer_point(ui);
    if (marquee) {
        const Box box = box_spanning(gesture->press, gesture->latest);
        outline_ids(canvas, state, objects_inside_rect(state, box), accent, s, s);
    } else if (!ui.fill_mode && pointer_free_for_canvas(ui) && state.tool == Tool::Select && !gesture &&
               handle_hit_none(handle_at(state, p))) {
        if (std::optional<std::uint64_t> id = object_at(state, p); id && !is_selected(state, *id))
            outline_ids(canvas, state, std::span(&*id, 1), accent, s, s);
    }
    draw_selected_frame(canvas, app, s);
    // While drawing, an elbow arrow that is the last object and has an attached end outlines the
    // object that end attaches to.
    if (gesture && std::holds_alternative<gesture::Draw>(gesture->kind) && !state.objects.empty()) {
        if (const Arrow* arrow = std::get_if<Arrow>(&state.objects.back().kind); arrow && arrow->elbow && arrow->end)
            outline_ids(canvas, state, std::span(&arrow->end->target, 1), accent, s, s);
    }
    draw_text_box_handles(canvas, app, s);
    // The marquee rectangle is drawn last, over everything else.
    if (marquee) stroke_rect(canvas, box_spanning(gesture->press, gesture->latest), accent, s);
}

void draw_dimension_fields(Canvas& canvas, const EditorApp& app, bool caret_visible) {
    if (!app.edit.ui.dimension_fields) return;
    const DimensionFields& fields = *app.edit.ui.dimension_fields;
    TextEngine& engine = canvas.engine;
    const double size = dimension_text_size(fields);
    const DrawColor text_color = rgb(0xF0F0F0);
    // Each field shows its text from its scroll start. Only the active field gets a highlight and
    // a caret.
    for (std::size_t i = 0; i < 2; ++i) {
        const DimensionField& d = fields.fields[i];
        const std::string_view text = d.field.text;
        // The clamp keeps substr in range when the scroll start is past a shortened text.
        const std::size_t scroll = std::min(d.scroll_start, text.size());
        draw_text_plain(canvas, text.substr(scroll), d.rect, text_color, size);
        if (i != fields.active) continue;
        // Offsets at or before the scroll start map to the left edge, and the width is capped at
        // the right edge. A highlight or caret past the visible part therefore sits on the border.
        auto x_at = [&](std::size_t offset) {
            if (offset <= scroll) return d.rect.x0;
            return std::min(d.rect.x1, d.rect.x0 + text_width(engine, text.substr(scroll, offset - scroll),
                                                              TextStyle::Interface, size));
        };
        const auto [a, b] = selection_range(d.field);
        if (a != b) fill_rect(canvas, {x_at(a), d.rect.y0, x_at(b), d.rect.y1}, highlight);
        if (caret_visible && d.field.caret == d.field.anchor) {
            // At least size/12 wide, and twice the fields' scale when that is larger. It falls
            // back to size/12 when the scale makes the width non-finite.
            double width = std::max(size / 12, 2 * fields.scale);
            if (!std::isfinite(width)) width = size / 12;
            double x = x_at(d.field.caret);
            if (d.field.caret == scroll)
                x += width / 2;
            else if (d.field.caret == text.size())
                x += width;
            // The caret is inset 2×scale from the field's top and bottom.
            stroke_line(canvas, text_color, x, d.rect.y0 + 2 * fields.scale, x, d.rect.y1 - 2 * fields.scale, width);
        }
    }
}

}  // namespace qv
