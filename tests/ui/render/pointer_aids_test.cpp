/*
 * Checks the pointer aids: the text badge_number gives, render_bubble keeping its bubble inside
 * the window, when render_wheel_hint draws, the stroke width circle and its badge, and the
 * eyedropper loupe's magnified cells and placement. Each drawing test gives a canvas its own
 * block, reads the frame after that block ends, and then inspects either the bounds of the changed
 * pixels or single pixels. Cases run at scales 1 and 2, and expected positions are written as
 * units times s.
 */
#include "ui/render/pointer_aids.h"

#include <gtest/gtest.h>

#include "raster/canvas/canvas.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/render/render_probe.h"

namespace qv {
namespace {

// Rounding goes to the nearest whole number, with halves going to the even one (2.5 → 2, 3.5 → 4),
// and a value past the int range comes out as 2147483647.
TEST(BadgeNumber, RoundsHalvesToEven) {
    const std::pair<double, const char*> cases[] = {{3.0, "3"},   {2.5, "2"}, {3.5, "4"},
                                                    {12.7, "13"}, {0.4, "0"}, {1e300, "2147483647"}};
    for (auto [value, text] : cases) EXPECT_EQ(badge_number(value), text) << value;
}

// The bubble is pushed back inside the window near every corner, never past it.
TEST(Bubble, StaysInsideTheWindow) {
    // Five pointer positions: the four corners of a 400 by 300 window and its middle.
    for (double s : {1.0, 2.0}) {
        for (Point p : {Point{0, 0}, Point{399, 0}, Point{0, 299}, Point{399, 299}, Point{200, 150}}) {
            SCOPED_TRACE(testing::Message() << "scale " << s << " at " << p.x << "," << p.y);
            EditorUiState app = test::editor_app(400, 300, s, Box{10, 10, 390, 290});
            app.pointer_x = p.x;
            app.pointer_y = p.y;
            Pixmap frame = test::blank_frame(400, 300);
            {
                Canvas canvas(test::shared_engine(), frame);
                render_bubble(canvas, app, "Scroll to resize", 20);
            }
            const std::optional<Box> drawn = test::changed_bounds(frame);
            ASSERT_TRUE(drawn);
            // The bubble is 24 units tall and at least 72 wide, wherever the pointer is.
            EXPECT_NEAR(drawn->y1 - drawn->y0, 24 * s, 1);
            EXPECT_GE(drawn->x1 - drawn->x0, 72 * s - 1);
            // Near the right or bottom edge, the bubble's far side lands exactly on the window's
            // edge, at 400 or 300.
            if (p.x == 399) {
                EXPECT_EQ(drawn->x1, 400);  // pushed back to the right edge
            }
            if (p.y == 299) {
                EXPECT_EQ(drawn->y1, 300);
            }
            // At the window's left edge the bubble starts at 20 + 10 s, which is 30 pixels at
            // scale 1 and 40 at scale 2.
            if (p.x == 0) {
                EXPECT_NEAR(drawn->x0, 20 + 10 * s, 1);
            }
        }
    }
}

TEST(WheelHint, ShowsOnlyForResizableToolsInsideTheRegion) {
    struct Case {
        const char* name;
        // Each case changes one thing from a baseline that shows the hint: pen tool, pointer at
        // (100, 100) inside the region, and a hint still pending.
        void (*change)(EditorUiState&, bool&);
        bool shown;
    };
    const Case cases[] = {
        {"pen", [](EditorUiState&, bool&) {}, true},
        {"hint already used", [](EditorUiState&, bool& pending) { pending = false; }, false},
        {"select tool", [](EditorUiState& a, bool&) { a.state.tool = Tool::Select; }, false},
        {"blur tool", [](EditorUiState& a, bool&) { a.state.tool = Tool::Blur; }, false},
        {"fill mode", [](EditorUiState& a, bool&) { a.fill_mode = true; }, false},
        {"eyedropper", [](EditorUiState& a, bool&) { a.eyedropper = true; }, false},
        {"selecting a region", [](EditorUiState& a, bool&) { a.selecting_region = true; }, false},
        {"pointer outside the window", [](EditorUiState& a, bool&) { a.pointer_x = -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorUiState app = test::editor_app(400, 300, 1, Box{10, 10, 300, 290});
        app.state.tool = Tool::Pen;
        app.pointer_x = 100;
        app.pointer_y = 100;
        bool pending = true;
        c.change(app, pending);
        Pixmap frame = test::blank_frame(400, 300);
        {
            Canvas canvas(test::shared_engine(), frame);
            render_wheel_hint(canvas, app, pending);
        }
        // Any changed pixel at all counts as the hint being shown.
        EXPECT_EQ(test::changed_bounds(frame).has_value(), c.shown);
    }
}

TEST(StrokeWidthBadge, CircleAtThePointerAndBadgeAfterASizeStep) {
    for (double s : {1.0, 2.0}) {
        SCOPED_TRACE(s);
        EditorUiState app = test::editor_app(400, 300, s, Box{10, 10, 390, 290});
        app.state.tool = Tool::Pen;
        // A width of 20 gives a circle of radius 10 around the pointer, so the circle's top is at
        // y = 90.
        app.state.current_width = 20;
        app.pointer_x = 100;
        app.pointer_y = 100;
        Pixmap frame = test::blank_frame(400, 300);
        {
            Canvas canvas(test::shared_engine(), frame);
            render_stroke_width_badge(canvas, app);
        }
        // The light ring on the circle of diameter 20 (whole pixels at scale 2), the dark one
        // around it.
        if (s == 2) {
            EXPECT_TRUE(test::near_color(test::pixel(frame, 100, 90), 0xFAFAFA, 2));
            // Two pixels above the circle's top lies the dark outer ring.
            EXPECT_TRUE(test::near_color(test::pixel(frame, 100, 88), 0x191919, 2));
        }
        EXPECT_NE(test::pixel(frame, 100, 90), 0x808080u);
        // The circle is only outlined, so its centre keeps the background colour.
        EXPECT_EQ(test::pixel(frame, 100, 100), 0x808080u);
        // Without size_badge, nothing reaches past the circle's right edge at 110 plus 2 s.
        EXPECT_FALSE(test::changed_bounds(frame)->x1 > 100 + 10 + 2 * s);  // no badge yet

        // The aid is drawn again over the same frame, now with the badge; the probe below sits 3 s
        // past the badge's left side at 100 + 10 + 10 s, inside its dark fill.
        app.size_badge = true;
        {
            Canvas canvas(test::shared_engine(), frame);
            render_stroke_width_badge(canvas, app);
        }
        // The badge sits right of the circle: x = pointer + d/2 + 10 s.
        EXPECT_TRUE(test::near_color(test::pixel(frame, 100 + 10 + 13 * s, 100 + 22 * s), 0x191919));
    }
}

TEST(EyedropperLoupe, MagnifiesAroundThePointerAndFlipsAtTheEdges) {
    // Every pixel has its own colour: red = x, green = y.
    BgraImage image{500, 500, std::vector<std::uint8_t>(500 * 500 * 4)};
    // Blue is 0x40 throughout, and coordinates past 255 wrap within their byte.
    for (std::uint32_t y = 0; y < 500; ++y)
        for (std::uint32_t x = 0; x < 500; ++x) {
            std::uint8_t* p = image.pixels.data() + (y * 500 + x) * 4;
            p[0] = 0x40, p[1] = std::uint8_t(y), p[2] = std::uint8_t(x), p[3] = 255;
        }
    for (double s : {1.0, 2.0}) {
        for (Point pointer : {Point{20, 30}, Point{499, 499}}) {
            SCOPED_TRACE(testing::Message() << "scale " << s << " at " << pointer.x);
            const double W = 500, H = 500;
            EditorUiState app = test::editor_app(W, H, s, Box{0, 0, W, H});
            app.pointer_x = pointer.x;
            app.pointer_y = pointer.y;
            Pixmap frame = test::blank_frame(std::uint32_t(W), std::uint32_t(H));
            {
                Canvas canvas(test::shared_engine(), frame);
                render_eyedropper_loupe(canvas, app, image);
            }
            const bool corner = pointer.x == 499;
            // The loupe is 126 by 164 units and sits 24 units down and right of the pointer. At
            // (499, 499) it has no room there and flips to end 24 units up and left of the
            // pointer; at scale 2, for example, its left side is 499 - 48 - 252 = 199.
            const double x = corner ? 499 - 24 * s - 126 * s : 20 + 24 * s;
            const double y = corner ? 499 - 24 * s - 164 * s : 30 + 24 * s;
            ASSERT_TRUE(test::changed_bounds(frame));
            EXPECT_NEAR(test::changed_bounds(frame)->x0, std::max(x, 0.0), 1);
            // Cell (c, r) shows pixel (px - 5 + c, py - 5 + r); its middle is free of outlines.
            auto cell = [&](int c, int r) {
                // Cells are 10 units square, starting from an 8-unit inset, and sampling their
                // middles avoids the outlines.
                return test::pixel(frame, x + 8 * s + (c + 0.5) * 10 * s, y + 8 * s + (r + 0.5) * 10 * s);
            };
            const std::uint32_t px = std::uint32_t(pointer.x), py = std::uint32_t(pointer.y);
            // Cell (2, 3) shows pixel (px - 3, py - 2), with red in bits 16 to 23. Masking to a
            // byte matches the wrapped gradient, so at the corner 496 & 0xFF = 240.
            EXPECT_TRUE(test::near_color(cell(2, 3), ((px - 3) & 0xFF) << 16 | ((py - 2) & 0xFF) << 8 | 0x40, 1));
            if (corner) {
                // Cell (7, 7) would show pixel (501, 501), which lies beyond the 500-pixel image,
                // so it keeps the loupe's dark colour.
                EXPECT_TRUE(test::near_color(cell(7, 7), 0x191919)) << "outside the capture: not filled";
            }
            // The swatch shows the centre pixel.
            EXPECT_TRUE(test::near_color(test::pixel(frame, x + 16 * s, y + 134 * s),
                                         (px & 0xFF) << 16 | (py & 0xFF) << 8 | 0x40, 1));
        }
    }
}

}  // namespace
}  // namespace qv
