#pragma once

#include <cstdint>
#include <string>

#include "core/document/scene_object.h"
#include "core/geometry/point.h"

namespace qv {

enum class PickerDrag : std::uint8_t { Ring = 0, Square = 1, Nothing = 2 };

// The custom-colour panel while it is open: a hue ring around a saturation/value square,
// laid out in picker units (window pixels / `scale`) from `origin`.
struct ColorPicker {
    std::string hex = "#000000";
    Point origin;
    Point corner;
    double scale = 1.0;
    double hue = 0.0;  // 0 ≤ hue < 1, 0 red, growing clockwise
    double saturation = 0.0;
    double value = 0.0;
    PickerDrag drag = PickerDrag::Nothing;
};

// Panel geometry in picker units.
inline constexpr Point picker_ring_centre{130.0, 144.0};
inline constexpr double picker_ring_inner = 82.0;
inline constexpr double picker_ring_outer = 100.0;
inline constexpr double picker_square_x0 = 75.0;
inline constexpr double picker_square_y0 = 89.0;
inline constexpr double picker_square_side = 110.0;

// Panel size in picker units.
inline constexpr double picker_panel_width = 260.0;
inline constexpr double picker_panel_height = 316.0;

// A picker opened on `color` with its top-left corner at `pointer`, pushed back so that the
// panel, `panel_width` units wide, stays inside a capture of `width` × `height`. The panel's
// scale is the interface scale, shrunk until the panel fits the capture. The panel is drawn
// and hit-tested with this one scale: a drawn ring larger than the tested one would pick the
// wrong hue.
ColorPicker open_color_picker(Rgb color, Point pointer, double ui_scale, double width, double height,
                              double panel_width = picker_panel_width);

// What a press at the window point `p` inside the panel drags: the ring, the square or
// nothing.
PickerDrag picker_part_at(const ColorPicker& picker, Point p);

// Applies a pointer position to the hue or to saturation and value, as `drag` says, and
// refreshes `hex` when the colour changed.
void update_picker_from_pointer(ColorPicker& picker, double x, double y);

// The colour of the current hue, saturation and value.
Rgb picker_rgb(const ColorPicker& picker);
// The colour of a hue (turns, brought into [0, 1)), saturation and value, each channel
// rounded to the nearest byte.
Rgb hsv_rgb(double hue, double saturation, double value);

// "#" and six upper-case hexadecimal digits, red first.
std::string color_hex(Rgb color);

}  // namespace qv
