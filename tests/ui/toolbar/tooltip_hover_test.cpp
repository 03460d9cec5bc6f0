/*
 * Checks track_tooltip_hover, which records the item under the pointer in tooltip_hover, when it
 * began in tooltip_hover_since, and a tooltip_fade when a shown tooltip is left. The Hover fixture
 * moves the pointer and calls the tracker at an offset from t0, so each test replays a timed
 * pointer path.
 */
#include "ui/toolbar/tooltip_hover.h"

#include <gtest/gtest.h>

#include "ui/editor/editor_ui_state.h"
#include "ui/editor_app_fixture.h"
#include "ui/overlay/selection_controls.h"
#include "ui/start_instant.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using test::t0;

struct Hover {
    EditorUiState app = test::editor_app(900, 600, 1, Box{100, 100, 700, 400});
    void move_to(Point p, int ms) {
        app.pointer_x = p.x;
        app.pointer_y = p.y;
        track_tooltip_hover(app, t0 + milliseconds(ms));
    }
    // Returns the centre of the nth item of that kind. nth-- compares before it decrements, so nth
    // 0 matches the first. A missing item fails the test and yields a default point.
    Point centre(ActionKind kind, std::size_t nth = 0) {
        for (const ToolbarItem& i : layout_toolbar(app))
            if (i.action.kind == kind && nth-- == 0) return box_centre(i.square);
        ADD_FAILURE();
        return {};
    }
};

// Hover also reaches the selection controls beside the region, whose button maps to FullScreen and
// whose box to EditDimensions.
TEST(TooltipHover, FindsButtonsAndTheControlsBesideTheRegion) {
    Hover h;
    const SelectionControls controls = layout_selection_controls(h.app);
    const std::pair<Point, ActionKind> cases[] = {
        {h.centre(ActionKind::Close), ActionKind::Close},
        {box_centre(controls.button), ActionKind::FullScreen},
        {box_centre(controls.box), ActionKind::EditDimensions},
        {h.centre(ActionKind::Undo), ActionKind::None},  // disabled: nothing to undo
        {{5, 5}, ActionKind::None},
    };
    for (const auto& [p, kind] : cases) {
        h.move_to(p, 0);
        EXPECT_EQ(h.app.tooltip_hover ? h.app.tooltip_hover->action.kind : ActionKind::None, kind);
    }
    h.move_to(h.centre(ActionKind::Close), 0);
    h.app.picker = ColorPicker{};
    h.move_to(h.centre(ActionKind::Close), 0);
    EXPECT_FALSE(h.app.tooltip_hover) << "no hover with the picker open";
}

TEST(TooltipHover, ShownTooltipFadesAndAnUnshownOneDoesNot) {
    Hover h;
    const Point close = h.centre(ActionKind::Close), save = h.centre(ActionKind::Save);
    h.move_to(close, 0);
    h.move_to({close.x + 1, close.y}, 100);  // the same item: the rest goes on
    EXPECT_EQ(h.app.tooltip_hover_since, t0);
    // Leaving Close here starts no fade and only restarts the hover clock for Save.
    h.move_to(save, 249);  // left before its tooltip showed
    EXPECT_FALSE(h.app.tooltip_fade);
    EXPECT_EQ(h.app.tooltip_hover_since, t0 + milliseconds(249));

    // Save was hovered from 249 to 600, 351 ms, long enough for its tooltip to have shown.
    h.move_to(close, 600);  // the save tooltip had shown: it fades from now
    ASSERT_TRUE(h.app.tooltip_fade);
    EXPECT_EQ(h.app.tooltip_fade->item.action.kind, ActionKind::Save);
    EXPECT_EQ(h.app.tooltip_fade->start, t0 + milliseconds(600));
    EXPECT_EQ(h.app.tooltip_fade->opacity, 1.0f);

    // The new fade restarts its clock at 660 but keeps the 0.5 opacity the old fade had reached 60
    // ms in, so the tooltip goes on fading from where it was.
    h.move_to(save, 660);  // half-way through the fade, before the close tooltip showed
    ASSERT_TRUE(h.app.tooltip_fade);
    EXPECT_EQ(h.app.tooltip_fade->start, t0 + milliseconds(660));
    EXPECT_NEAR(h.app.tooltip_fade->opacity, 0.5, 1e-6);
}

}  // namespace
}  // namespace qv
