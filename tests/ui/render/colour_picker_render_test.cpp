/*
 * Checks the colour picker's drawing. The hue wheel and saturation square rasters are compared
 * with their formulas and with picker_rgb, and render_colour_picker's whole panel is sampled at
 * scales 1 and 2. The rasters are BGRA byte vectors read through at, and the wheel's colours are
 * premultiplied by its coverage. The panel test uses hue 0 with saturation and value 0.5, so the
 * swatch, the square's corners and the marker each have a known colour at a known place.
 */
#include "ui/render/render_colour_picker.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "raster/canvas/canvas.h"
#include "support/fonts/fonts.h"
#include "ui/picker/colour_picker.h"
#include "ui/render/render_probe.h"

namespace qv {
namespace {

// One pixel's channels, in the raster's byte order: blue, green, red, alpha.
struct Bgra {
    int b, g, r, a;
};
// Callers keep x and y below side, because the offset (y × side + x) × 4 is used as it stands.
Bgra at(const std::vector<std::uint8_t>& raster, std::uint32_t side, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = raster.data() + (std::size_t{y} * side + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(HueWheelRaster, RingCoverageAndHueMatchTheirFormulas) {
    const std::vector<std::uint8_t> wheel = hue_wheel_raster(nullptr);
    // The wheel is 204 pixels square, which puts its centre at 102 on both axes.
    ASSERT_EQ(wheel.size(), 204u * 204u * 4u);
    // Pixel centres on the horizontal through the centre: distance = x + 0.5 - 102.
    EXPECT_EQ(at(wheel, 204, 193 - 1, 101).a, 255) << "distance 90 is fully covered";
    EXPECT_EQ(at(wheel, 204, 102 + 81 - 1, 101).a, 0) << "distance 80.5";
    EXPECT_EQ(at(wheel, 204, 102 + 100, 101).a, 0) << "distance 100.5";
    EXPECT_EQ(at(wheel, 204, 102, 102).a, 0) << "centre";
    // Every pixel: the premultiplied colour of the hue at its angle.
    for (std::uint32_t y = 0; y < 204; y += 7) {
        for (std::uint32_t x = 0; x < 204; x += 5) {
            const double dx = x + 0.5 - 102, dy = y + 0.5 - 102, d = std::hypot(dx, dy);
            // Coverage rises over one pixel inside the outer radius 100.5 and outside the inner
            // radius 81.5. At d = 90.5 both terms exceed 1; at d = 80.5 the inner term is -1 and
            // clamps to 0.
            const double a = std::clamp(std::min(100.5 - d, d - 81.5), 0.0, 1.0);
            // Hue is the angle as a fraction of a turn, with y growing downward; atan2 gives
            // (-0.5, 0.5], and adding 1 to negatives moves it into [0, 1).
            double h = std::atan2(dy, dx) / (2 * std::numbers::pi);
            if (h < 0) h += 1;
            // Red at three o'clock, green a third of a turn clockwise, blue two thirds.
            const double r = std::clamp(std::fabs(h * 6 - 3) - 1, 0.0, 1.0);
            const double g = std::clamp(2 - std::fabs(h * 6 - 2), 0.0, 1.0);
            const double b = std::clamp(2 - std::fabs(h * 6 - 4), 0.0, 1.0);
            const Bgra p = at(wheel, 204, x, y);
            // Alpha may differ by half a level for rounding, while the premultiplied colour
            // channels get a full level.
            ASSERT_NEAR(p.a, 255 * a, 0.51) << x << "," << y;
            ASSERT_NEAR(p.r, 255 * r * a, 1.01) << x << "," << y;
            ASSERT_NEAR(p.g, 255 * g * a, 1.01) << x << "," << y;
            ASSERT_NEAR(p.b, 255 * b * a, 1.01) << x << "," << y;
        }
    }
}

TEST(SaturationSquareRaster, CornersAndRowsFollowHsv) {
    // The -0.25 case checks that the raster wraps a negative hue; the reference picker gets it
    // already wrapped as 0.75.
    for (double hue : {0.0, 1.0 / 3, 0.55, 0.999, -0.25}) {
        SCOPED_TRACE(hue);
        const std::vector<std::uint8_t> square = saturation_square_raster(&hue);
        ASSERT_EQ(square.size(), 128u * 128u * 4u);
        ColorPicker pure;
        pure.hue = hue < 0 ? hue + 1 : hue;
        pure.saturation = 1;
        pure.value = 1;
        const Rgb top_right = picker_rgb(pure);
        // The top right is full saturation and value, so it matches the pure hue, while the top
        // left is white and the bottom row is black whatever the hue, all of them opaque.
        const Bgra tr = at(square, 128, 127, 0);
        EXPECT_NEAR(tr.r, top_right.r, 1);
        EXPECT_NEAR(tr.g, top_right.g, 1);
        EXPECT_NEAR(tr.b, top_right.b, 1);
        const Bgra tl = at(square, 128, 0, 0);
        EXPECT_EQ((std::array{tl.r, tl.g, tl.b, tl.a}), (std::array{255, 255, 255, 255}));
        for (std::uint32_t i = 0; i < 128; i += 9) {
            const Bgra bottom = at(square, 128, i, 127);
            EXPECT_EQ((std::array{bottom.r, bottom.g, bottom.b, bottom.a}), (std::array{0, 0, 0, 255}));
        }
    }
}

TEST(ColourPickerPanel, DrawsRastersMarkersAndSwatch) {
    for (double s : {1.0, 2.0}) {
        SCOPED_TRACE(s);
        ColorPicker picker;
        picker.origin = {40, 30};
        picker.corner = {40 + 260 * s, 30 + 320 * s};
        picker.scale = s;
        picker.hue = 0.0;
        picker.saturation = 0.5;
        picker.value = 0.5;
        TextEngine& engine = test::shared_engine();
        // The frame reaches 20 pixels past the panel's far corner, mirroring the origin offset of
        // (40, 30).
        Pixmap frame = test::blank_frame(std::uint32_t(60 + 260 * s), std::uint32_t(50 + 320 * s));
        {
            Canvas canvas(engine, frame);
            ASSERT_TRUE(render_colour_picker(canvas, picker));
        }
        // Maps panel units to frame pixels from the panel's origin at (40, 30).
        auto probe = [&](double ux, double uy) { return test::pixel(frame, 40 + ux * s, 30 + uy * s); };
        EXPECT_TRUE(test::near_color(probe(5, 150), 0x202020)) << "panel";
        EXPECT_TRUE(test::near_color(probe(130 + 91, 144 - 10), 0xFF0000, 40)) << "ring at hue 0";
        EXPECT_TRUE(test::near_color(probe(76, 90), 0xFFFFFF, 8)) << "square's top left";
        EXPECT_TRUE(test::near_color(probe(184, 90), 0xFF0000, 8)) << "square's top right";
        // Hue 0 at saturation and value 0.5 gives red 127.5, rounded to 0x80, and green and blue
        // 0.25 × 255 = 63.75, rounded to 0x40.
        EXPECT_TRUE(test::near_color(probe(33, 271), 0x804040, 2)) << "swatch of the picked colour";
        // The saturation/value marker's white ring at (75 + 55, 199 - 55), radius 5.
        EXPECT_TRUE(test::near_color(probe(130 + 5, 144), 0xFFFFFF, 40));
    }
}

}  // namespace
}  // namespace qv
