/*
 * Checks the selection overlay's size label text, the fill and arrows of its full-screen button,
 * and where its error popup lands. Each drawing test builds an editor state with the fixture,
 * takes the control boxes from layout_selection_controls, and renders onto a grey 0x808080 frame.
 * It then reads pixels back with the render_probe helpers. The canvas lives in its own block and
 * ends before the frame is probed.
 */
#include "ui/render/render_selection_controls.h"

#include <gtest/gtest.h>

#include "raster/canvas/canvas.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/overlay/selection_controls.h"
#include "ui/render/render_probe.h"

namespace qv {
namespace {

// The cases expect the fractions to be dropped (1234.9 gives 1234), a region half a pixel wide and
// zero high to read "0 × 0", and a width too large for an int to be held at 2147483647.
TEST(SizeLabel, WholePixelsOfTheRegion) {
    const std::pair<Box, const char*> cases[] = {
        {{0, 0, 1234.9, 400.2}, "1234 × 400"},
        {{10.5, 20, 11, 20}, "0 × 0"},
        {{0, 0, 1e12, 3}, "2147483647 × 3"},
    };
    for (const auto& [region, text] : cases) EXPECT_EQ(size_label_text(region), text);
}

// For each scale there are three cases: the pointer away, the pointer on the button, and the
// pointer on the button with a full-screen switch recorded. Only the button's fill changes; the
// label stays at 0x202020 in all three.
TEST(SelectionControls, ButtonFillFollowsHoverAndRestoreState) {
    for (double s : {1.0, 2.0}) {
        SCOPED_TRACE(s);
        const Box region{200, 200, 700, 500};
        struct Case {
            const char* name;
            bool hover_button, restore;
            std::uint32_t button, label;
        };
        const Case cases[] = {
            {"plain", false, false, 0x202020, 0x202020},
            {"hovered", true, false, 0x303946, 0x202020},
            {"restore state", true, true, 0x264E7E, 0x202020},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EditorUiState app = test::editor_app(800, 600, s, region);
            // Any recorded switch whose second box is the current region puts the controls in
            // their restore state; the first box here is only a placeholder of one pixel.
            if (c.restore) app.full_screen_switch = FullScreenSwitch{{1, 1, 2, 2}, region};
            const SelectionControls layout = layout_selection_controls(app);
            // The probe sits 2 * s right of the button's left edge, at half its height, so it is
            // inside the fill but clear of the arrow strokes.
            const Point inside{layout.button.x0 + 2 * s,
                               layout.button.y0 + 0.5 * (layout.button.y1 - layout.button.y0)};
            // (5, 5) lies far outside the region, which begins at 200, so nothing is hovered.
            app.pointer_x = c.hover_button ? inside.x : 5;
            app.pointer_y = c.hover_button ? inside.y : 5;
            Pixmap frame = test::blank_frame(800, 600);
            {
                Canvas canvas(test::shared_engine(), frame);
                render_selection_controls(canvas, app, false, std::nullopt);
            }
            EXPECT_TRUE(test::near_color(test::pixel(frame, inside.x, inside.y), c.button));
            EXPECT_TRUE(test::near_color(test::pixel(frame, layout.box.x0 + 3 * s, layout.box.y1 - 3 * s), c.label));
            // The top-left arrow's tip: outer corner normally, inner in the restore state.
            const double cx = (layout.button.x0 + layout.button.x1) / 2, cy = (layout.button.y0 + layout.button.y1) / 2;
            const Point outer{cx - 7.5 * s, cy - 7.5 * s}, head_end{cx - 4.5 * s, cy - 8 * s};
            EXPECT_TRUE(test::near_color(test::pixel(frame, outer.x, outer.y), 0xF0F0F0, 60));
            // EXPECT_EQ against !c.restore checks both ways: the arrowhead's end is bright in the
            // normal state and must not be bright in the restore state.
            EXPECT_EQ(test::near_color(test::pixel(frame, head_end.x, head_end.y), 0xF0F0F0, 80), !c.restore);
        }
    }
}

// The window is wide enough that a 460 px popup fits below the label without meeting the 4 px
// window margin.
TEST(SelectionControls, ErrorPopupBelowTheLabel) {
    EditorUiState app = test::editor_app(1200, 700, 1, Box{200, 200, 900, 500});
    app.pointer_x = 5;
    app.pointer_y = 5;
    const SelectionControls layout = layout_selection_controls(app);
    Pixmap frame = test::blank_frame(1200, 700);
    {
        Canvas canvas(test::shared_engine(), frame);
        render_selection_controls(canvas, app, false, MessageId::CropOutside);
    }
    // 460 by 48, 6 below the label, inside the window; the label itself is outside the frame's changes
    // only where it has no popup, so look below the label.
    Pixmap below = frame;
    // Rows 0 through the label's bottom are painted 0x80 in the three colour channels.
    // changed_bounds ignores alpha, so afterwards it sees only what was drawn below the label.
    for (std::uint32_t y = 0; y < std::uint32_t(layout.box.y1 + 1); ++y)
        for (std::uint32_t x = 0; x < below.width; ++x)
            for (int k = 0; k < 3; ++k) below.pixels[(std::size_t{y} * below.width + x) * 4 + k] = 0x80;
    const std::optional<Box> popup = test::changed_bounds(below);
    ASSERT_TRUE(popup);
    EXPECT_NEAR(popup->x1 - popup->x0, 460, 1);
    EXPECT_NEAR(popup->y1 - popup->y0, 48, 1);
    // The popup's top is expected 6 px below the label's bottom edge, within one pixel.
    EXPECT_NEAR(popup->y0, layout.box.y1 + 6, 1);
    EXPECT_LE(popup->x1, 1200 - 4);
    EXPECT_TRUE(test::near_color(test::pixel(frame, popup->x0 + 1, popup->y0 + 1), 0x202020));
}

}  // namespace
}  // namespace qv
