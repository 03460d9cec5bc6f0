/*
 * Checks the toolbar tooltip: where the bubble sits, when it appears, how it fades, and when it is
 * left out. Each check renders the tooltip alone onto a grey frame and takes the bounding box of
 * everything that changed as the bubble. hover_corner_item sets the hovered item, the hover start
 * at t0, and the pointer together, so the tooltip renderer sees a consistent hover.
 */
#include "ui/render/render_tooltip.h"

#include <gtest/gtest.h>

#include "raster/canvas/canvas.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/overlay/selection_controls.h"
#include "ui/render/render_probe.h"
#include "ui/start_instant.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using test::t0;

// Returns nullopt when the renderer drew nothing. Otherwise it returns the box of every pixel that
// is no longer 0x808080.
std::optional<Box> tooltip_at(const EditorUiState& app, MonotonicInstant now) {
    Pixmap frame = test::blank_frame(app.window_width, app.window_height);
    {
        Canvas canvas(test::shared_engine(), frame);
        render_toolbar_tooltip(canvas, app, now);
    }
    return test::changed_bounds(frame);
}

// Hovers the toolbar button nearest to the given window corner.
void hover_corner_item(EditorUiState& app, Point corner) {
    const std::vector<ToolbarItem> items = layout_toolbar(app);
    // An ASSERT in a void helper only returns from the helper; the calling test carries on with
    // the state unchanged.
    ASSERT_FALSE(items.empty());
    const ToolbarItem* best = &items.front();
    auto distance = [&](const ToolbarItem& i) {
        return std::hypot(box_centre(i.square).x - corner.x, box_centre(i.square).y - corner.y);
    };
    // Takes the item whose square's centre is nearest the corner in straight-line distance. The
    // comparison is strict, so on a tie the earlier item in layout order wins.
    for (const ToolbarItem& i : items)
        if (distance(i) < distance(*best)) best = &i;
    app.tooltip_hover = TooltipItem{best->action, best->square};
    app.tooltip_hover_since = t0;
    app.pointer_x = box_centre(best->square).x;
    app.pointer_y = box_centre(best->square).y;
}

// Regions that push the toolbar against each edge of the window; the tooltip stays inside.
TEST(ToolbarTooltip, StaysInsideTheWindowAtEveryEdge) {
    const double W = 900, H = 600;
    // The full window, a region in each of the four corners, and thin strips along the top and
    // bottom edges. Each one presses the toolbar against a different side.
    const Box regions[] = {{0, 0, W, H},     {0, 0, 200, 150},  {700, 0, W, 150},  {0, 450, 200, H},
                           {700, 450, W, H}, {300, 0, 600, 30}, {300, 570, 600, H}};
    for (double s : {1.0, 2.0})
        for (const Box& region : regions)
            for (Point corner : {Point{0, 0}, Point{W, 0}, Point{0, H}, Point{W, H}}) {
                SCOPED_TRACE(testing::Message() << "scale " << s << " region " << region.x0 << "," << region.y0
                                                << " corner " << corner.x << "," << corner.y);
                EditorUiState app = test::editor_app(W, H, s, region);
                hover_corner_item(app, corner);
                // 250 ms after the hover starts is the first instant at which the bubble is drawn,
                // as the next test checks.
                const std::optional<Box> bubble = tooltip_at(app, t0 + milliseconds(250));
                ASSERT_TRUE(bubble);
                // Each side must keep a margin of 4 * s from the window edge, with one pixel of
                // slack.
                EXPECT_GE(bubble->x0, 4 * s - 1);
                EXPECT_GE(bubble->y0, 4 * s - 1);
                EXPECT_LE(bubble->x1, W - 4 * s + 1);
                EXPECT_LE(bubble->y1, H - 4 * s + 1);
                // The bubble's height scales with s: 25 px at scale 1 and 50 px at scale 2.
                EXPECT_NEAR(bubble->y1 - bubble->y0, 25 * s, 1);
            }
}

TEST(ToolbarTooltip, ShowsAfterTheDelayAndFadesOut) {
    EditorUiState app = test::editor_app(900, 600, 1, Box{100, 100, 700, 400});
    hover_corner_item(app, {0, 0});
    // At 249 ms nothing is drawn yet; at 250 ms the bubble shows.
    EXPECT_FALSE(tooltip_at(app, t0 + milliseconds(249)));
    const std::optional<Box> shown = tooltip_at(app, t0 + milliseconds(250));
    ASSERT_TRUE(shown);

    // The pointer left: the same bubble fades from its stored opacity over 120 ms.
    app.tooltip_fade = TooltipFade{t0 + milliseconds(1000), *app.tooltip_hover, 1.0f};
    app.tooltip_hover.reset();
    app.tooltip_hover_since.reset();
    auto bubble_colour = [&](int ms) {
        Pixmap frame = test::blank_frame(900, 600);
        {
            Canvas canvas(test::shared_engine(), frame);
            render_toolbar_tooltip(canvas, app, t0 + milliseconds(1000 + ms));
        }
        // The probe point is 3 px inside the bubble's bottom-left corner, where only the fill
        // shows.
        return test::pixel(frame, shown->x0 + 3, shown->y1 - 3);
    };
    EXPECT_TRUE(test::near_color(bubble_colour(0), 0x202020));
    EXPECT_TRUE(test::near_color(bubble_colour(60), 0x505050));  // half of 202020 over 808080
    // At 120 ms the fade is over, and the pixel must be the background exactly.
    EXPECT_EQ(bubble_colour(120), 0x808080u);
    // Starting from a stored opacity of 0.5 gives the half-faded colour already at 0 ms, so the
    // fade scales down from the stored opacity rather than from 1.
    app.tooltip_fade->opacity = 0.5f;
    EXPECT_TRUE(test::near_color(bubble_colour(0), 0x505050));
}

TEST(ToolbarTooltip, ControlsBesideTheRegionAndStaleItems) {
    EditorUiState app = test::editor_app(900, 600, 1, Box{100, 100, 700, 400});
    const SelectionControls controls = layout_selection_controls(app);
    app.tooltip_hover_since = t0;
    // The full-screen button and the size box of the selection controls also get tooltips when
    // they are hovered with their own boxes.
    app.tooltip_hover = TooltipItem{make_action(ActionKind::FullScreen), controls.button};
    EXPECT_TRUE(tooltip_at(app, t0 + milliseconds(300)));
    app.tooltip_hover = TooltipItem{make_action(ActionKind::EditDimensions), controls.box};
    EXPECT_TRUE(tooltip_at(app, t0 + milliseconds(300)));
    // An item that is no longer where it was hovered has no tooltip.
    app.tooltip_hover = TooltipItem{make_action(ActionKind::Close), {1, 1, 2, 2}};
    EXPECT_FALSE(tooltip_at(app, t0 + milliseconds(300)));
    // Nor with the colour picker open.
    hover_corner_item(app, {0, 0});
    // The colour picker being open suppresses the tooltip even over a toolbar button hovered past
    // the delay.
    app.picker = ColorPicker{};
    EXPECT_FALSE(tooltip_at(app, t0 + milliseconds(300)));
}

}  // namespace
}  // namespace qv
