/*
 * Draws the open colour picker's panel and works out how wide the panel must be for its texts. The
 * hue ring and the saturation/value square come from raster builders drawn through
 * draw_cached_raster. The ring uses a fixed key and the square uses the hue's bits, so the square
 * is rebuilt only for a new hue. Every position is in picker units mapped through the picker's
 * origin and scale, the same mapping the picker's hit tests undo.
 */
#include "ui/render/render_colour_picker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "raster/canvas/path.h"
#include "raster/canvas/primitives.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/picker/colour_picker.h"
#include "ui/render/ui_color.h"

namespace qv {

namespace {

// The wheel raster has one pixel per unit of its 204-unit box; the square's 128 pixels are
// stretched over 110 units.
constexpr std::uint32_t wheel_side = 204;
constexpr std::uint32_t square_side = 128;

// The texts start this many units in from the panel's left edge; a grown panel keeps the
// same room after its widest text.
constexpr double text_inset = 18;
constexpr double title_size = 15, hint_size = 11;

struct PickerTexts {
    std::string title, hint;
};

PickerTexts picker_texts() {
    const Language language = current_language();
    const std::string esc(message_text(language, MessageId::KeyEsc));
    return {std::string(message_text(language, MessageId::ToolbarCustomColor)),
            format_message(language, MessageId::PickerApply, {{"shortcut", esc}})};
}

}  // namespace

double picker_panel_units(TextEngine& engine, double scale) {
    // Without a usable scale the text widths cannot be converted to units, so the standard width
    // is returned.
    if (!(scale > 0) || !std::isfinite(scale)) return picker_panel_width;
    const PickerTexts texts = picker_texts();
    // Example: a hint 240 pixels wide at scale 1 gives ceil(18 + 240 + 18) = 276 units, wider than
    // the standard 260.
    const double widest = std::max(measure_text(engine, texts.title, TextStyle::Interface, title_size * scale).first,
                                   measure_text(engine, texts.hint, TextStyle::Interface, hint_size * scale).first);
    // Whole units, so that the panel's right edge falls on a pixel edge like its left one.
    return std::max(picker_panel_width, std::ceil(text_inset + widest / scale + text_inset));
}

std::vector<std::uint8_t> hue_wheel_raster(const void*) {
    std::vector<std::uint8_t> out(std::size_t{wheel_side} * wheel_side * 4);
    for (std::uint32_t y = 0; y < wheel_side; ++y) {
        for (std::uint32_t x = 0; x < wheel_side; ++x) {
            // Pixel centres are measured from the raster's centre, 102, which the box at 28..232
            // places on the ring centre (130, 144).
            const double dx = x + 0.5 - 102.0, dy = y + 0.5 - 102.0, d = std::hypot(dx, dy);
            // Opacity ramps over one pixel at each edge, centred on radii 82 and 100, and is fully
            // opaque between 82.5 and 99.5. This antialiases the ring that the hit test takes as
            // 82 to 100.
            const double a = std::clamp(std::min(100.5 - d, d - 81.5), 0.0, 1.0);
            const Rgb c = hsv_rgb(std::atan2(dy, dx) / (2 * std::numbers::pi), 1.0, 1.0);
            std::uint8_t* p = out.data() + (std::size_t{y} * wheel_side + x) * 4;
            // Each channel is multiplied by the opacity, giving the premultiplied pixels.
            p[0] = std::uint8_t(std::round(c.b * a));
            p[1] = std::uint8_t(std::round(c.g * a));
            p[2] = std::uint8_t(std::round(c.r * a));
            p[3] = std::uint8_t(std::round(255.0 * a));
        }
    }
    return out;
}

std::vector<std::uint8_t> saturation_square_raster(const void* argument) {
    const double hue = *static_cast<const double*>(argument);
    std::vector<std::uint8_t> out(std::size_t{square_side} * square_side * 4);
    for (std::uint32_t j = 0; j < square_side; ++j) {
        for (std::uint32_t i = 0; i < square_side; ++i) {
            // Dividing by 127 gives the first column saturation 0 and the last column 1, and gives
            // the top row value 1 and the bottom row 0.
            const Rgb c = hsv_rgb(hue, i / 127.0, 1.0 - j / 127.0);
            std::uint8_t* p = out.data() + (std::size_t{j} * square_side + i) * 4;
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
        }
    }
    return out;
}

Status render_colour_picker(Canvas& canvas, const ColorPicker& picker) {
    // Drawn at exactly the scale presses are tested at: on a capture smaller than the panel
    // the scale is below 1, and a larger drawn ring would pick the wrong hue.
    if (!(picker.scale > 0) || !std::isfinite(picker.scale)) return {};
    const double s = picker.scale;
    const double px = picker.origin.x, py = picker.origin.y;
    auto at = [&](double x, double y) { return Point{px + x * s, py + y * s}; };
    auto box = [&](double x0, double y0, double x1, double y1) {
        return Box{px + x0 * s, py + y0 * s, px + x1 * s, py + y1 * s};
    };

    const Box panel{px, py, picker.corner.x, picker.corner.y};
    fill_rounded_rect(canvas, panel, ui_color(0x202020), 10 * s);
    stroke_path(canvas, rounded_rect_path(panel.x0, panel.y0, panel.x1, panel.y1, 10 * s), ui_color(0x484848),
                StrokeStyle{float(s), 4.0f, LineCap::Butt, LineJoin::Miter});
    // The wheel depends on nothing, so it uses key 0 and no argument. A failing draw ends the
    // render with that draw's status.
    if (Status drawn = draw_cached_raster(canvas, "picker.wheel", 0, wheel_side, wheel_side, nullptr, hue_wheel_raster,
                                          box(28, 42, 232, 246));
        !drawn)
        return drawn;
    const double hue = picker.hue;
    // bit_cast gives each distinct hue value its own cache key.
    if (Status drawn = draw_cached_raster(canvas, "picker.square", std::bit_cast<std::uint64_t>(hue), square_side,
                                          square_side, &hue, saturation_square_raster, box(75, 89, 185, 199));
        !drawn)
        return drawn;

    const double angle = hue * 2 * std::numbers::pi;
    // The ring marker sits on the ring's middle radius, 91 units. The square marker puts value 1
    // at the top (y 89) and value 0 at y 199.
    for (Point marker : {at(130 + 91 * std::cos(angle), 144 + 91 * std::sin(angle)),
                         at(75 + 110 * picker.saturation, 199 - 110 * picker.value)}) {
        stroke_ellipse(canvas, ui_color(0x000000, 0.85f), marker.x, marker.y, 5 * s, 5 * s, 4 * s);
        stroke_ellipse(canvas, ui_color(0xFFFFFF), marker.x, marker.y, 5 * s, 5 * s, 2 * s);
    }
    const Box swatch = box(18, 258, 48, 284);
    fill_rect(canvas, swatch, ui_color(picker_rgb(picker)));
    stroke_rect(canvas, swatch, ui_color(0x707070), s);

    const auto [title, hint] = picker_texts();
    // Width in units of a text's box: the measured width or a floor, whichever is larger, plus 18
    // units of room.
    auto units_wide = [&](const std::string& text, double size, double least) {
        return std::max(measure_text(canvas.engine, text, TextStyle::Interface, size).first / s, least) + 18;
    };
    draw_text_plain(canvas, title, box(text_inset, 13, text_inset + units_wide(title, title_size * s, 222), 13 + 40),
                    ui_color(0xF0F0F0), title_size * s);
    draw_text_plain(canvas, picker.hex, box(60, 260, 235, 285), ui_color(0xF0F0F0), 14 * s);
    draw_text_plain(canvas, hint, box(text_inset, 294, text_inset + units_wide(hint, hint_size * s, 230), 294 + 40),
                    ui_color(0xAEAEAE), hint_size * s);
    return {};
}

}  // namespace qv
