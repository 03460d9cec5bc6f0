/*
 * Holds the colour picker's logic: opening it on a colour, hit-testing presses and turning pointer
 * drags into hue, saturation and value. open_color_picker fixes the scale, the position and the
 * colour's HSV values. picker_part_at returns the part a press grabs, and the part kept in `drag`
 * tells update_picker_from_pointer which values to move. `hex` is then refreshed through hsv_rgb
 * and color_hex.
 */
#include "ui/picker/colour_picker.h"

#include <algorithm>
#include <cmath>

#include "core/text/ascii.h"
#include "core/text/hex.h"

namespace qv {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

std::uint8_t channel_byte(double v) {
    // std::round rounds halves away from zero; the clamp also turns a NaN into 0.
    const double r = std::round(v * 255.0);
    if (!(r >= 0.0)) return 0;
    return static_cast<std::uint8_t>(std::min(r, 255.0));
}

// Undoes the drawing's mapping: a window point minus `origin`, divided by `scale`.
Point panel_point(const ColorPicker& picker, Point p) {
    return {(p.x - picker.origin.x) / picker.scale, (p.y - picker.origin.y) / picker.scale};
}

}  // namespace

ColorPicker open_color_picker(Rgb color, Point pointer, double ui_scale, double width, double height,
                              double panel_width) {
    ColorPicker picker;
    // The interface scale, shrunk to fit both dimensions of the capture. Example: ui_scale 2 on a
    // 400 × 600 capture with the 260-unit panel gives min(2, 1.54, 1.90) = 1.54.
    picker.scale = std::max(0.0, std::min({ui_scale, width / panel_width, height / picker_panel_height}));
    if (!std::isfinite(picker.scale)) picker.scale = 0.0;
    const double pw = panel_width * picker.scale, ph = picker_panel_height * picker.scale;
    const double px = std::isnan(pointer.x) ? 0.0 : pointer.x, py = std::isnan(pointer.y) ? 0.0 : pointer.y;
    // A panel larger than the capture is pinned to its top-left corner, because the upper clamp
    // bound never drops below 0.
    picker.origin = {std::clamp(px, 0.0, std::max(0.0, width - pw)), std::clamp(py, 0.0, std::max(0.0, height - ph))};
    picker.corner = {picker.origin.x + pw, picker.origin.y + ph};
    const double r = color.r / 255.0, g = color.g / 255.0, b = color.b / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
    double hue = 0.0;
    // The hue is counted in sixths from the largest channel. Pure blue (0, 0, 255) gives 4 / 6 ≈
    // 0.667. A grey has delta 0 and keeps hue 0.
    if (delta > 0.0) {
        if (max == r)
            hue = std::fmod((g - b) / delta, 6.0);
        else if (max == g)
            hue = (b - r) / delta + 2.0;
        else
            hue = (r - g) / delta + 4.0;
        hue /= 6.0;
        // fmod keeps the sign of g − b, so the red sector can yield a negative hue; adding 1
        // brings it back into [0, 1).
        if (hue < 0.0) hue += 1.0;
    }
    picker.hue = hue;
    picker.saturation = max == 0.0 ? 0.0 : delta / max;
    picker.value = max;
    picker.hex = color_hex(color);
    return picker;
}

PickerDrag picker_part_at(const ColorPicker& picker, Point p) {
    if (!is_finite(p) || !std::isfinite(picker.scale) || picker.scale == 0) return PickerDrag::Nothing;
    const Point q = panel_point(picker, p);
    const double r = distance(q, picker_ring_centre);
    // The square's corners lie about 77.8 units from the ring centre, inside the ring's 82-unit
    // hole, so a point matches at most one part.
    if (r >= picker_ring_inner && r <= picker_ring_outer) return PickerDrag::Ring;
    if (q.x >= picker_square_x0 && q.x <= picker_square_x0 + picker_square_side && q.y >= picker_square_y0 &&
        q.y <= picker_square_y0 + picker_square_side)
        return PickerDrag::Square;
    return PickerDrag::Nothing;
}

void update_picker_from_pointer(ColorPicker& picker, double x, double y) {
    // A scale that is not a finite, non-zero number would turn every position into NaN.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(picker.scale) || picker.scale == 0) return;
    const Point q = panel_point(picker, {x, y});
    if (!is_finite(q)) return;
    // These copies let `hex` be rebuilt only when a value actually changed.
    const double hue = picker.hue, saturation = picker.saturation, value = picker.value;
    switch (picker.drag) {
        case PickerDrag::Nothing:
            return;
        case PickerDrag::Square:
            // Saturation grows left to right, and value falls from 1 at the top to 0 at the
            // bottom. A pointer outside the square keeps the edge value.
            picker.saturation = clamp01((q.x - picker_square_x0) / picker_square_side);
            picker.value = clamp01(1.0 - (q.y - picker_square_y0) / picker_square_side);
            break;
        case PickerDrag::Ring: {
            const double dx = q.x - picker_ring_centre.x, dy = q.y - picker_ring_centre.y;
            // At the centre the angle has no direction, so the hue stays as it was. With y growing
            // downwards, atan2 grows clockwise, which is the hue's direction.
            if (std::hypot(dx, dy) > 2.220446049250313e-16) {
                double h = std::fmod(std::atan2(dy, dx) / 6.283185307179586, 1.0);
                if (h < 0) h += 1.0;
                picker.hue = h;
            }
            break;
        }
    }
    if (picker.hue == hue && picker.saturation == saturation && picker.value == value) return;
    picker.hex = color_hex(picker_rgb(picker));
}

Rgb picker_rgb(const ColorPicker& picker) { return hsv_rgb(picker.hue, picker.saturation, picker.value); }

Rgb hsv_rgb(double hue, double saturation, double value) {
    double h = std::fmod(hue, 1.0);
    if (h < 0) h += 1.0;
    // h now spans six sectors. f is the position within a pair of sectors, so x rises across one
    // sector and falls across the next.
    h *= 6.0;
    const double f = std::fmod(h, 2.0);
    const double c = saturation * value;
    const double x = (1.0 - std::abs(f - 1.0)) * c;
    const double m = value - c;
    // A NaN hue lands in sector 0 rather than in an undefined conversion.
    const double clamped = std::isnan(h) ? 0.0 : std::clamp(h, 0.0, 255.0);
    double r = 0, g = 0, b = 0;
    // Sectors 0 to 4 are listed; 5, and anything larger left by the clamp, takes the last case.
    switch (static_cast<int>(clamped)) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    return {channel_byte(r + m), channel_byte(g + m), channel_byte(b + m)};
}

std::string color_hex(Rgb color) {
    std::string out = "#";
    append_hex_rgb(out, color);
    // Only the digits change case; '#' stays as it is.
    for (char& c : out) c = ascii_upper(c);
    return out;
}

}  // namespace qv
