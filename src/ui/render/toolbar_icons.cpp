/*
 * Draws toolbar icons on a 20-unit grid: each shape is written in grid coordinates and mapped
 * through the context's origin and its scale u, so with u = 1.2 the grid spans 24 pixels.
 * draw_action_icon switches on the action kind, and tool buttons go on to draw_tool_icon. Every
 * icon is built from a few shared helpers that stroke polylines, rectangles, rounded rectangles
 * and arcs in the context colour, 1.6 units wide unless told otherwise. IconColors carries the
 * colours that depend on editor state, such as the shown colour that fills the pen tip, the
 * highlighter nib, the paint bucket and the text box.
 */
#include "ui/render/toolbar_icons.h"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "ui/render/ui_color.h"

namespace qv {

namespace {

// Pixel position is origin plus grid coordinate times u; with origin (100, 40) and u = 1.5, grid
// point (10, 4) lands at (115, 46).
Point at(const IconContext& icon, Point g) { return {icon.origin.x + g.x * icon.u, icon.origin.y + g.y * icon.u}; }

Box grid_box(const IconContext& icon, double x0, double y0, double x1, double y1) {
    Point a = at(icon, {x0, y0}), b = at(icon, {x1, y1});
    return {a.x, a.y, b.x, b.y};
}

// A grid polyline stroked at `width` grid units in `color`.
void stroke_grid(const IconContext& icon, std::span<const Point> points, bool closed, double width, DrawColor color,
                 LineCap cap = LineCap::Round) {
    // Only the first 32 points are mapped, and any beyond that are dropped from the stroke.
    std::array<Point, 32> mapped{};
    const std::size_t n = std::min(points.size(), mapped.size());
    for (std::size_t i = 0; i < n; ++i) mapped[i] = at(icon, points[i]);
    // Round caps get round joins; any other cap gets miter joins with the miter limit of 4 passed
    // below.
    const LineJoin join = cap == LineCap::Round ? LineJoin::Round : LineJoin::Miter;
    // The width is given in grid units and scaled by u, so a 1.6-unit stroke at u = 1.5 is 2.4
    // pixels wide.
    stroke_path(icon.canvas, polyline_path(std::span<const Point>(mapped.data(), n), closed), color,
                StrokeStyle{float(width * icon.u), 4.0f, cap, join});
}

void line(const IconContext& icon, Point a, Point b) {
    const Point pts[2] = {a, b};
    stroke_icon_polyline(icon, pts, false);
}

void rect(const IconContext& icon, double x0, double y0, double x1, double y1) {
    stroke_rect(icon.canvas, grid_box(icon, x0, y0, x1, y1), icon.color, 1.6 * icon.u);
}

// Fills first when a fill colour is given, then strokes the outline in the icon colour on top, so
// the outline stays visible over the fill.
void rounded(const IconContext& icon, double x0, double y0, double x1, double y1, double radius,
             std::optional<DrawColor> fill, LineCap cap = LineCap::Round) {
    const Box b = grid_box(icon, x0, y0, x1, y1);
    if (fill) fill_rounded_rect(icon.canvas, b, *fill, radius * icon.u);
    const LineJoin join = cap == LineCap::Round ? LineJoin::Round : LineJoin::Miter;
    stroke_path(icon.canvas, rounded_rect_path(b.x0, b.y0, b.x1, b.y1, radius * icon.u), icon.color,
                StrokeStyle{float(1.6 * icon.u), 4.0f, cap, join});
}

// An arc of radius `r` about (cx, cy) from a0 to a1 degrees (y down) as `segments` straight pieces.
void arc(const IconContext& icon, double cx, double cy, double r, double a0, double a1, int segments, double width,
         DrawColor color) {
    // The buffer holds 32 points, so segments must be at most 31.
    std::array<Point, 32> pts{};
    for (int i = 0; i <= segments; ++i) {
        // Angles step evenly from a0 to a1, so a1 < a0 runs the other way. With a0 = 0, a1 = 60
        // and 6 segments, a point falls every 10 degrees.
        const double a = (a0 + (a1 - a0) * i / segments) * std::numbers::pi / 180.0;
        pts[std::size_t(i)] = {cx + r * std::cos(a), cy + r * std::sin(a)};
    }
    // Butt caps let neighbouring arcs in different colours meet without round ends overlapping.
    stroke_grid(icon, std::span<const Point>(pts.data(), std::size_t(segments) + 1), false, width, color,
                LineCap::Butt);
}

// Rec. 709 luma on the 0 to 255 scale. The Fill icon compares it with the button background's luma
// to decide whether its drop needs an outline.
double luma709(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

// Seven dashes trace a dotted frame that stops short at the bottom-right corner, where the filled
// pointer sits over it.
void draw_select_icon(const IconContext& icon) {
    constexpr Point dashes[7][2] = {{{1.5, 1.5}, {5.25, 1.5}}, {{7.75, 1.5}, {11.5, 1.5}}, {{14, 1.5}, {14, 5.25}},
                                    {{14, 7.75}, {14, 9}},     {{6.4, 14}, {4, 14}},       {{1.5, 14}, {1.5, 10.25}},
                                    {{1.5, 7.75}, {1.5, 4}}};
    for (const auto& d : dashes) line(icon, d[0], d[1]);
    constexpr Point pointer[7] = {{8, 7},       {8, 18},      {10.9, 15.3}, {12.8, 19.4},
                                  {14.6, 18.6}, {12.7, 14.5}, {16.6, 14.5}};
    fill_icon_polygon(icon, pointer, icon.color);
}

// The arrow is drawn as an arrow scene object with its head, so it looks like the arrows the tool
// draws. Its endpoints and 2.4-unit width are converted to pixels here.
void draw_arrow_icon(const IconContext& icon) {
    SceneObject arrow;
    arrow.kind = Arrow{.from = at(icon, {3, 17}), .to = at(icon, {17, 3}), .head = true};
    arrow.color = Rgb{icon.color.r, icon.color.g, icon.color.b};
    arrow.width = 2.4 * icon.u;
    draw_scene_object(icon.canvas, std::span<const SceneObject>(&arrow, 1));
}

void draw_eraser_icon(const IconContext& icon) {
    const Point pivot = at(icon, {12.5, 8.5});
    // Rotates by -π/4 about grid point (12.5, 8.5), tilting the bar 45 degrees; the rotation is
    // cleared before the baseline, so the baseline stays level.
    set_rotation(icon.canvas, Rotation{pivot.x, pivot.y, -std::numbers::pi / 4});
    // The tip: the bar's right part from x = 11.85, its right corners rounded.
    const double r = 1.8 * icon.u, k = 0.5522847498 * r;
    const Box tip = grid_box(icon, 11.85, 5, 19, 12);
    PathBuilder b;
    b.move_to(tip.x0, tip.y0);
    b.line_to(tip.x1 - r, tip.y0);
    b.cubic_to(tip.x1 - r + k, tip.y0, tip.x1, tip.y0 + r - k, tip.x1, tip.y0 + r);
    b.line_to(tip.x1, tip.y1 - r);
    b.cubic_to(tip.x1, tip.y1 - r + k, tip.x1 - r + k, tip.y1, tip.x1 - r, tip.y1);
    b.line_to(tip.x0, tip.y1);
    b.close();
    fill_path(icon.canvas, std::move(b).finish(), icon.color, Transform{});
    // The whole bar's outline starts at x = 6, over the filled tip, so the part left of the tip
    // stays hollow.
    rounded(icon, 6, 5, 19, 12, 1.8, std::nullopt);
    set_rotation(icon.canvas, std::nullopt);
    // A copy of the context at 35% of its opacity draws the two short faint dashes of the trail.
    IconContext faint = icon;
    faint.color.opacity *= 0.35f;
    line(faint, {1, 18.5}, {3, 18.5});
    line(faint, {5, 18.5}, {7, 18.5});
    line(icon, {12, 18.5}, {19, 18.5});
}

void draw_blur_icon(const IconContext& icon) {
    // Each row is a solid line followed by four squares that alternate strong and faint.
    constexpr float opacities[4] = {0.9f, 0.55f, 0.9f, 0.55f};
    for (double y : {5.5, 10.0, 14.5}) {
        line(icon, {3, y}, {8.5, y});
        for (int i = 0; i < 4; ++i) {
            // Squares start at x = 9.5 and step 2 units (9.5, 11.5, 13.5, 15.5). Each is 1.25
            // units wide and 1.75 tall, centred on its row.
            const double x = 9.5 + 2.0 * i;
            DrawColor c = icon.color;
            c.opacity *= opacities[i];
            fill_rect(icon.canvas, grid_box(icon, x, y - 0.875, x + 1.25, y + 0.875), c);
        }
    }
}

// Each listed tool's case returns; a Tool value not listed falls out of the switch and draws
// nothing.
void draw_tool_icon(const IconContext& icon, Tool tool, const IconColors& colors) {
    const DrawColor shown = ui_color(colors.shown);
    switch (tool) {
        case Tool::Select:
            return draw_select_icon(icon);
        case Tool::Rectangle:
            return rect(icon, 2, 4, 18, 16);
        case Tool::Ellipse: {
            const Point c = at(icon, {10, 10});
            return stroke_ellipse(icon.canvas, icon.color, c.x, c.y, 8 * icon.u, 7 * icon.u, 1.6 * icon.u);
        }
        case Tool::Line:
            return line(icon, {3, 17}, {17, 3});
        case Tool::Arrow:
            return draw_arrow_icon(icon);
        case Tool::Pen: {
            constexpr Point tip[3] = {{2, 18}, {5, 11}, {9, 15}};
            // The tip is filled in the shown colour before the body is stroked, so the outline
            // lies over the fill.
            fill_icon_polygon(icon, tip, shown);
            constexpr Point body[6] = {{2, 18}, {5, 11}, {14, 2}, {18, 6}, {9, 15}, {2, 18}};
            stroke_icon_polyline(icon, body, false);
            line(icon, {5, 11}, {9, 15});
            return line(icon, {12, 4}, {16, 8});
        }
        case Tool::Highlighter: {
            constexpr Point mark[2] = {{6.5, 17}, {19, 17}};
            // The mark is 4.6 units wide in the shown colour at 60% opacity, and butt caps end it
            // square.
            stroke_grid(icon, mark, false, 4.6, ui_color(colors.shown, 0.6f), LineCap::Butt);
            constexpr Point nib[5] = {{4, 10}, {9, 10}, {9, 12.5}, {6.5, 15}, {4, 15}};
            fill_icon_polygon(icon, nib, shown);
            stroke_icon_polyline(icon, nib, true);
            rounded(icon, 3, 1, 10, 10, 1.6, std::nullopt);
            return line(icon, {3, 4.5}, {10, 4.5});
        }
        case Tool::Text:
            line(icon, {3, 3}, {17, 3});
            line(icon, {10, 3}, {10, 18});
            line(icon, {3, 3}, {3, 6});
            return line(icon, {17, 3}, {17, 6});
        case Tool::TextBox: {
            rounded(icon, 1.5, 4, 18.5, 16, 3, shown);
            IconContext letter = icon;
            // The T on the filled box takes contrast_text_color of the shown colour, so it stays
            // readable over whatever colour fills the box.
            letter.color = ui_color(contrast_text_color(colors.shown));
            line(letter, {6, 8}, {14, 8});
            return line(letter, {10, 8}, {10, 13});
        }
        case Tool::Eraser:
            return draw_eraser_icon(icon);
        case Tool::Blur:
            return draw_blur_icon(icon);
    }
}

}  // namespace

void stroke_icon_polyline(const IconContext& icon, std::span<const Point> points, bool closed) {
    stroke_grid(icon, points, closed, 1.6, icon.color);
}

void fill_icon_polygon(const IconContext& icon, std::span<const Point> points, DrawColor color) {
    // Only the first 8 points are mapped, and any beyond that are left out of the polygon.
    std::array<Point, 8> mapped{};
    const std::size_t n = std::min(points.size(), mapped.size());
    for (std::size_t i = 0; i < n; ++i) mapped[i] = at(icon, points[i]);
    fill_path(icon.canvas, polyline_path(std::span<const Point>(mapped.data(), n), true), color, Transform{});
}

void draw_action_icon(const IconContext& icon, const Action& action, const IconColors& colors) {
    switch (action.kind) {
        case ActionKind::SelectTool:
            return draw_tool_icon(icon, action_tool(action), colors);
        case ActionKind::BoxColorTarget:
            // Passing a butt cap also makes rounded() use miter joins.
            return rounded(icon, 3, 3, 17, 17, 3, ui_color(colors.box), LineCap::Butt);
        case ActionKind::TextColorTarget: {
            rounded(icon, 1.5, 1.5, 18.5, 18.5, 3, ui_color(colors.box));
            constexpr Point a[3] = {{5.5, 15}, {10, 4.5}, {14.5, 15}};
            constexpr Point bar[2] = {{7.4, 11.5}, {12.6, 11.5}};
            // The letter A in the text colour over a box in the box colour, so the button previews
            // both colours together.
            stroke_grid(icon, a, false, 2.2, ui_color(colors.text));
            return stroke_grid(icon, bar, false, 2.0, ui_color(colors.text));
        }
        case ActionKind::Eyedropper: {
            constexpr Point body[6] = {{2, 18}, {3, 14}, {12, 5}, {15, 8}, {6, 17}, {2, 18}};
            stroke_icon_polyline(icon, body, false);
            return line(icon, {10, 3}, {17, 10});
        }
        case ActionKind::Fill: {
            const DrawColor shown = ui_color(colors.shown);
            constexpr Point paint[3] = {{2, 11}, {16, 11}, {9, 18}};
            fill_icon_polygon(icon, paint, shown);
            constexpr Point bucket[4] = {{2, 11}, {9, 4}, {16, 11}, {9, 18}};
            stroke_icon_polyline(icon, bucket, true);
            line(icon, {2, 11}, {16, 11});
            line(icon, {9, 4}, {6, 1});
            // The drop is an ellipse 1.8 units wide and 2.4 tall, filled in the shown colour.
            const Point drop = at(icon, {17.5, 16.5});
            fill_ellipse(icon.canvas, shown, drop.x, drop.y, 1.8 * icon.u, 2.4 * icon.u);
            // A drop as light or as dark as the button would vanish without its outline.
            if (std::fabs(luma709(colors.shown) - colors.background_luma) <= 40.0)
                stroke_ellipse(icon.canvas, icon.color, drop.x, drop.y, 1.8 * icon.u, 2.4 * icon.u, icon.u);
            return;
        }
        case ActionKind::WidthDown:
            return line(icon, {4, 10}, {16, 10});
        case ActionKind::WidthUp:
            line(icon, {4, 10}, {16, 10});
            return line(icon, {10, 4}, {10, 16});
        case ActionKind::Undo: {
            constexpr Point head[3] = {{8, 3}, {2, 8}, {8, 13}};
            constexpr Point tail[4] = {{2, 8}, {12, 8}, {17, 11}, {17, 17}};
            stroke_icon_polyline(icon, head, false);
            return stroke_icon_polyline(icon, tail, false);
        }
        case ActionKind::Redo: {
            constexpr Point head[3] = {{12, 3}, {18, 8}, {12, 13}};
            constexpr Point tail[4] = {{18, 8}, {8, 8}, {3, 11}, {3, 17}};
            stroke_icon_polyline(icon, head, false);
            return stroke_icon_polyline(icon, tail, false);
        }
        case ActionKind::LensSearch: {
            // Four arcs of radius 8 run from -42 to -360 degrees, counter-clockwise on screen
            // since y points down. They leave open the wedge from 0 to -42 degrees, where the bar
            // from the centre runs out to the right.
            arc(icon, 10, 10, 8, -42, -135, 24, 3.4, ui_color(0xEA4335));
            arc(icon, 10, 10, 8, -135, -195, 24, 3.4, ui_color(0xFBBC05));
            arc(icon, 10, 10, 8, -195, -285, 24, 3.4, ui_color(0x34A853));
            arc(icon, 10, 10, 8, -285, -360, 24, 3.4, ui_color(0x4285F4));
            constexpr Point bar[2] = {{10, 10}, {18.8, 10}};
            // The bar has the same width and colour as the last arc.
            return stroke_grid(icon, bar, false, 3.4, ui_color(0x4285F4), LineCap::Butt);
        }
        case ActionKind::LiveCapture: {
            rect(icon, 1, 3, 19, 15);
            line(icon, {6, 19}, {14, 19});
            line(icon, {10, 15}, {10, 19});
            constexpr Point play[4] = {{8, 6}, {13, 9}, {8, 12}, {8, 6}};
            return stroke_icon_polyline(icon, play, false);
        }
        case ActionKind::CopyImage: {
            rect(icon, 6, 6, 18, 19);
            constexpr Point back[5] = {{3, 14}, {1, 14}, {1, 1}, {13, 1}, {13, 3}};
            return stroke_icon_polyline(icon, back, false);
        }
        case ActionKind::Save: {
            constexpr Point body[6] = {{2, 1}, {15, 1}, {19, 5}, {19, 19}, {2, 19}, {2, 1}};
            stroke_icon_polyline(icon, body, false);
            rect(icon, 6, 1, 13, 7);
            return rect(icon, 6, 12, 15, 19);
        }
        case ActionKind::ToggleMoreTools:
            // Three dots of radius 1.9 units at x = 4, 10 and 16 on the middle row.
            for (double x : {4.0, 10.0, 16.0}) {
                const Point c = at(icon, {x, 10});
                fill_ellipse(icon.canvas, icon.color, c.x, c.y, 1.9 * icon.u, 1.9 * icon.u);
            }
            return;
        case ActionKind::Close:
            line(icon, {4, 4}, {16, 16});
            return line(icon, {16, 4}, {4, 16});
        // Any other action kind draws nothing.
        default:
            return;
    }
}

// The six-colour ring of the custom colour swatch: 36 segments of 10°, six per colour.
void draw_custom_ring(const IconContext& icon) {
    // Colours run clockwise on screen from 0 degrees, each over 60 degrees at radius 11. That
    // radius is one unit past the grid's half-width, so the ring reaches from -1 to 21 on the
    // grid.
    constexpr std::uint32_t ring[6] = {0xF05050, 0xF5CD3C, 0x50C85A, 0x46D2E1, 0x5A82F5, 0xDC64EB};
    // Six straight segments per colour, stroked as one polyline each: the same ring at a
    // sixth of the stroking cost.
    for (int colour = 0; colour < 6; ++colour)
        arc(icon, 10, 10, 11, colour * 60.0, colour * 60.0 + 60.0, 6, 2.0, ui_color(ring[colour]));
}

}  // namespace qv
