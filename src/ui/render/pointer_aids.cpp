/*
 * Draws the small aids that follow the pointer: a label bubble, the wheel-resize hint, the brush
 * circle with its size badge, and the eyedropper's magnifying loupe. The hint and the badge both
 * go through render_bubble, shifted right by half the brush preview so the bubble clears the
 * circle. Placement keeps each box inside the window or the capture. Capture pixels are read as
 * four bytes each, in B, G, R, A order.
 */
#include "ui/render/pointer_aids.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/canvas/primitives.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/picker/colour_picker.h"
#include "ui/render/ui_color.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {

namespace {

// Keeps a span of `size` inside [0, room]. Example: 790 with size 72 in room 800 becomes 728. A
// span wider than the room starts at 0.
double clamp_inside(double v, double size, double room) { return std::max(std::min(v, room - size), 0.0); }

// Rows are taken as `width` pixels of four bytes with no padding, and the channels are reversed
// into R, G, B. There is no bounds check, so callers pass coordinates inside the image.
Rgb pixel_at(const BgraImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[2], p[1], p[0]};
}

// The size the badge names: the eraser's own size, else the stroke width.
double brush_size_value(const EditorState& state) {
    return state.tool == Tool::Eraser ? state.eraser_size : state.current_width;
}

}  // namespace

std::string badge_number(double value) {
    // The clamp to the 32-bit range keeps the later cast to int64 defined.
    if (!std::isfinite(value)) return "0";
    const double limit = double(std::numeric_limits<std::int32_t>::max());
    value = std::clamp(value, -limit, limit);
    double whole = std::floor(value);
    const double rest = value - whole;
    // Rounds to the nearest whole number, with halves going to the even one. Examples: 2.5 stays
    // 2, 3.5 becomes 4, and -0.5 (floor -1, rest 0.5, odd) becomes 0.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return std::to_string(static_cast<std::int64_t>(whole));
}

void render_bubble(Canvas& canvas, const EditorUiState& app, std::string_view text, double dx) {
    const double s = app_ui_scale(app);
    const double size = 12 * s;
    const double tw = measure_text(canvas.engine, text, TextStyle::Interface, size).first;
    // The bubble is at least 72 × s wide, with 7 × s of padding on each side of the text.
    const double w = std::max(tw + 14 * s, 72 * s), h = 24 * s;
    const double x = clamp_inside(app.pointer_x + dx + 10 * s, w, app.window_width);
    const double y = clamp_inside(app.pointer_y + 10 * s, h, app.window_height);
    fill_rounded_rect(canvas, {x, y, x + w, y + h}, ui_color(0x191919), 4 * s);
    draw_text_plain(canvas, text, {x + 7 * s, y + 3 * s, x + w, y + h}, ui_color(0xFAFAFA), size);
}

void render_wheel_hint(Canvas& canvas, const EditorUiState& app, bool hint_pending) {
    const Tool tool = app.state.tool;
    const Point p = pointer_point(app);
    // The hint shows only over a placed region with no picker, eyedropper, fill mode or region
    // drag in progress, and never for the select or blur tools.
    if (!hint_pending || app.fill_mode || app.eyedropper || app.picker || !app.region || app.selecting_region) return;
    if (tool == Tool::Select || tool == Tool::Blur) return;
    if (toolbar_contains(app, p)) return;
    if (!(p.x >= 0 && p.x < app.window_width && p.y >= 0 && p.y < app.window_height)) return;
    double dx = 0;
    // The bubble is shifted by half the brush preview for the freehand tools or while the badge
    // shows, so it clears the circle; the shift is never less than 8 × s.
    if (app.size_badge || tool == Tool::Pen || tool == Tool::Highlighter || tool == Tool::Eraser)
        dx = brush_preview_size(app.state) / 2;
    dx = std::max(dx, 8 * app_ui_scale(app));
    render_bubble(canvas, app, message_text(current_language(), MessageId::OverlayWheelHint), dx);
}

void render_stroke_width_badge(Canvas& canvas, const EditorUiState& app) {
    const double s = app_ui_scale(app);
    const double d = brush_preview_size(app.state);
    // A thick dark ring under a thin light one keeps the circle visible over both light and dark
    // pixels.
    stroke_ellipse(canvas, ui_color(0x191919), app.pointer_x, app.pointer_y, d / 2, d / 2, 3 * s);
    stroke_ellipse(canvas, ui_color(0xFAFAFA), app.pointer_x, app.pointer_y, d / 2, d / 2, s);
    if (!app.size_badge) return;
    const std::string width = badge_number(brush_size_value(app.state));
    render_bubble(canvas, app, format_message(current_language(), MessageId::OverlayStrokeWidth, {{"width", width}}),
                  d / 2);
}

void render_eyedropper_loupe(Canvas& canvas, const EditorUiState& app, const BgraImage& image) {
    if (image.width == 0 || image.height == 0) return;
    const double s = app_ui_scale(app);
    const double W = image.width, H = image.height;
    const Language language = current_language();
    const std::string esc(message_text(language, MessageId::KeyEsc));
    const std::string hint = format_message(language, MessageId::MagnifierPick, {{"shortcut", esc}});
    const double hint_width = measure_text(canvas.engine, hint, TextStyle::Interface, 10 * s).first;
    // Wider than the magnified pixels where the language's hint needs it, with the same
    // margin on its right as on its left, in whole pixels.
    const double pw = std::max(126 * s, std::ceil(8 * s + hint_width + 8 * s)), ph = 164 * s;
    const Point pointer = pointer_point(app);
    // The loupe sits 24 × s below and right of the pointer. On any axis where that would leave the
    // capture it flips to the other side, then it is clamped inside.
    double x = pointer.x + 24 * s, y = pointer.y + 24 * s;
    if (x + pw > W) x = pointer.x - 24 * s - pw;
    if (y + ph > H) y = pointer.y - 24 * s - ph;
    x = std::clamp(x, 0.0, std::max(0.0, W - pw));
    y = std::clamp(y, 0.0, std::max(0.0, H - ph));
    fill_rounded_rect(canvas, {x, y, x + pw, y + ph}, ui_color(0x191919), 6 * s);

    const Point d = pointer;  // the document is shown unzoomed and unpanned
    // The pointer pixel is clamped onto the image, so the picked colour is always read from a real
    // pixel.
    const auto px = std::int64_t(std::clamp(std::floor(d.x), 0.0, W - 1));
    const auto py = std::int64_t(std::clamp(std::floor(d.y), 0.0, H - 1));
    // 126 × s is an 8 × s margin, 11 cells of 10 × s, and another 8 × s margin.
    const double cell = 10 * s;
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 11; ++c) {
            const Box square{x + 8 * s + c * cell, y + 8 * s + r * cell, x + 8 * s + (c + 1) * cell,
                             y + 8 * s + (r + 1) * cell};
            // Cell (r, c) shows the pixel offset by (c − 5, r − 5), so cell (5, 5) is the
            // pointer's. Cells that fall off the image keep the panel's dark fill.
            const std::int64_t ix = px - 5 + c, iy = py - 5 + r;
            if (ix >= 0 && iy >= 0 && ix < std::int64_t(image.width) && iy < std::int64_t(image.height))
                fill_rect(canvas, square, ui_color(pixel_at(image, std::uint32_t(ix), std::uint32_t(iy))));
            stroke_rect(canvas, square, ui_color(0x000000, 0.25f), 0.5 * s);
        }
    }
    const Box centre{x + 8 * s + 5 * cell, y + 8 * s + 5 * cell, x + 8 * s + 6 * cell, y + 8 * s + 6 * cell};
    stroke_rect(canvas, {centre.x0 - s, centre.y0 - s, centre.x1 + s, centre.y1 + s}, ui_color(0x191919), 3 * s);
    stroke_rect(canvas, centre, ui_color(0xFAFAFA), s);

    const Rgb picked = pixel_at(image, std::uint32_t(px), std::uint32_t(py));
    // The swatch and the code sit below the grid, which ends at 118 × s.
    fill_rect(canvas, {x + 8 * s, y + 126 * s, x + 24 * s, y + 142 * s}, ui_color(picked));
    draw_text_plain(canvas, color_hex(picked), {x + 32 * s, y + 125 * s, x + pw, y + ph}, ui_color(0xFAFAFA), 13 * s);
    draw_text_plain(canvas, hint, {x + 8 * s, y + 147 * s, x + pw, y + ph}, ui_color(0xBEBEBE), 10 * s);
}

}  // namespace qv
