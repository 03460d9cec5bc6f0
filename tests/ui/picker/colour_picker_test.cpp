/*
 * Checks the picker model's HSV-to-RGB conversion, how a pointer position updates hue, saturation,
 * value and the hex text for whichever part is being dragged, and which part a press lands on.
 * Each drag case builds a panel with picker_at, sets drag, then calls update_picker_from_pointer
 * with window coordinates; picker_part_at is tested on its own because it chooses the drag value
 * that the update reads. The cases put the ring's centre at (130, 144) in panel units, its band 82
 * to 100 units from that centre, and the square from (75, 89) to (185, 199), all multiplied by
 * scale.
 */
#include "ui/picker/colour_picker.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Builds a panel 260 by 290 units times scale from origin, showing pure red, so every case starts
// at hue 0 with full saturation and value and matching hex text.
ColorPicker picker_at(Point origin, double scale) {
    ColorPicker p;
    p.origin = origin;
    p.corner = origin + Point{260, 290} * scale;
    p.scale = scale;
    p.hue = 0;
    p.saturation = 1;
    p.value = 1;
    p.hex = "#FF0000";
    return p;
}

TEST(ColorPicker, HsvToRgb) {
    struct Case {
        double hue, saturation, value;
        const char* hex;
    };
    // Channels round half up: hue 0.25 gives red 0.5 × 255 = 127.5, written as 80.
    const std::vector<Case> cases = {
        {0, 1, 1, "#FF0000"},
        {1.0 / 3, 1, 1, "#00FF00"},
        {2.0 / 3, 1, 1, "#0000FF"},
        {0.25, 1, 1, "#80FF00"},
        {0.5, 1, 1, "#00FFFF"},
        {0.75, 1, 1, "#8000FF"},
        {0.3, 0, 0.5, "#808080"},  // grey of the value: 127.5
                                   // rounds up
        {1.0, 1, 1, "#FF0000"},
        {-0.25, 1, 1, "#8000FF"},  // taken modulo 1
        {0.99999, 1, 1, "#FF0000"},
        {0, 0, 0, "#000000"},
    };
    for (const Case& c : cases) {
        ColorPicker p;
        p.hue = c.hue, p.saturation = c.saturation, p.value = c.value;
        EXPECT_EQ(color_hex(picker_rgb(p)), c.hex) << c.hue << " " << c.saturation << " " << c.value;
    }
    // A picker whose three components are all NaN must still convert, and comes out black.
    ColorPicker nan;
    nan.hue = nan.saturation = nan.value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(picker_rgb(nan), (Rgb{0, 0, 0}));  // no undefined conversion
}

TEST(ColorPicker, DraggingTheRingAndTheSquare) {
    const double s = 2;
    const Point o{100, 50};
    // Turns panel units into window pixels: at origin (100, 50) and scale 2, panel (130, 234)
    // lands at (360, 518).
    auto window = [&](double px, double py) { return o + Point{px, py} * s; };
    struct Case {
        PickerDrag drag;
        Point panel;
        double hue, saturation, value;
        const char* hex;
    };
    // Ring cases lie 90 units from the centre, and hue follows the clockwise angle from the right,
    // so straight below is a quarter turn. The square case (130, 144) is 55 of 110 units from both
    // the left and the bottom edge, which gives saturation 0.5 and value 0.5, hence channels 0x80
    // and 0x40 in #804040.
    const std::vector<Case> cases = {
        {PickerDrag::Ring, {130, 234}, 0.25, 1, 1, "#80FF00"},  // straight below the centre
        {PickerDrag::Ring, {40, 144}, 0.5, 1, 1, "#00FFFF"},    // left
        {PickerDrag::Ring, {130, 54}, 0.75, 1, 1, "#8000FF"},   // up
        {PickerDrag::Ring, {130, 144}, 0, 1, 1, "#FF0000"},     // the exact centre keeps the hue
        {PickerDrag::Square, {20, 60}, 0, 0, 1, "#FFFFFF"},     // past the left and top edges
        {PickerDrag::Square, {130, 144}, 0, 0.5, 0.5, "#804040"}, {PickerDrag::Nothing, {20, 20}, 0, 1, 1, "#FF0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        ColorPicker p = picker_at(o, s);
        p.drag = c.drag;
        const Point w = window(c.panel.x, c.panel.y);
        update_picker_from_pointer(p, w.x, w.y);
        EXPECT_NEAR(p.hue, c.hue, 1e-12);
        EXPECT_NEAR(p.saturation, c.saturation, 1e-12);
        EXPECT_NEAR(p.value, c.value, 1e-12);
        EXPECT_EQ(p.hex, c.hex);
    }
}

TEST(ColorPicker, UnchangedOrUnusableInputLeavesTheText) {
    ColorPicker p = picker_at({0, 0}, 1);
    p.hex = "#KEEP00";
    p.drag = PickerDrag::Square;
    // At scale 1 and origin 0, (185, 89) is the square's top right corner, the colour the panel
    // already shows.
    update_picker_from_pointer(p, 185, 89);  // saturation 1, value 1: as before
    EXPECT_EQ(p.hex, "#KEEP00");
    update_picker_from_pointer(p, std::numeric_limits<double>::quiet_NaN(), 100);
    update_picker_from_pointer(p, 100, std::numeric_limits<double>::infinity());
    EXPECT_EQ(p.hex, "#KEEP00");
    // A zero, NaN or infinite scale leaves the panel inert: a drag keeps saturation at 1, and no
    // part answers a press.
    for (double scale : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        ColorPicker q = picker_at({0, 0}, 1);
        q.scale = scale;
        q.drag = PickerDrag::Square;
        update_picker_from_pointer(q, 100, 100);
        EXPECT_EQ(q.saturation, 1);
        EXPECT_EQ(picker_part_at(q, {100, 100}), PickerDrag::Nothing);
    }
}

TEST(ColorPicker, PressDecidesWhatTheDragChanges) {
    const ColorPicker p = picker_at({10, 10}, 1);
    // The ring's band counts from 82 to 100 units from the centre, both ends included, so 101
    // falls outside it.
    EXPECT_EQ(picker_part_at(p, {10 + 130 + 82, 10 + 144}), PickerDrag::Ring);   // inner edge
    EXPECT_EQ(picker_part_at(p, {10 + 130, 10 + 144 - 100}), PickerDrag::Ring);  // outer edge
    EXPECT_EQ(picker_part_at(p, {10 + 130, 10 + 144 - 101}), PickerDrag::Nothing);
    EXPECT_EQ(picker_part_at(p, {10 + 75, 10 + 89}), PickerDrag::Square);  // corner, inclusive
    EXPECT_EQ(picker_part_at(p, {10 + 130, 10 + 144}), PickerDrag::Square);
    EXPECT_EQ(picker_part_at(p, {10 + 5, 10 + 5}), PickerDrag::Nothing);
}

}  // namespace
}  // namespace qv
