/*
 * Checks the UI-scale helpers. These choose the focus point, read the scale there, and rescale the
 * stored sizes when it changes. They also pick the brush preview size and step sizes along fixed
 * ladders.
 */
#include "ui/view/interface_scale.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(InterfaceScale, FocusIsTheSelectionCentreElseThePointer) {
    EXPECT_EQ(scale_focus(Box{10, 20, 30, 60}, {1, 1}), (Point{20, 40}));
    EXPECT_EQ(scale_focus(std::nullopt, {1, 2}), (Point{1, 2}));
}

// update_ui_scale multiplies width, eraser size and new-text size by the new scale over the old,
// then rounds and clamps them, and it does nothing when the scale is unchanged. The pointer (500,
// 500) lies outside the only monitor, so document_ui_scale falls back to the nearest one.
TEST(InterfaceScale, ScaleChangesRescaleTheSizesOnceAndClamp) {
    std::vector<MonitorRect> doubled{{0, 0, 100, 100, 2}};
    std::vector<MonitorRect> single{{0, 0, 100, 100, 1}};
    MonitorLayout at_two{doubled, 100, 100};
    MonitorLayout at_one{single, 100, 100};

    EditorState state;
    ScaleFollowers followers;
    EXPECT_EQ(ui_scale_at_focus(at_two, Box{0, 0, 50, 50}, {500, 500}), 2.0);
    EXPECT_EQ(document_ui_scale(at_two, std::nullopt, {500, 500}), 2.0);  // nearest monitor

    update_ui_scale(at_two, {1, 1}, state, followers);
    EXPECT_EQ(state.ui_scale, 2.0);
    EXPECT_EQ(state.current_width, 6.0);
    EXPECT_EQ(state.eraser_size, 28.0);
    EXPECT_EQ(followers.new_text_size, 48.0f);

    update_ui_scale(at_two, {1, 1}, state, followers);  // same scale: nothing changes
    EXPECT_EQ(state.current_width, 6.0);

    state.current_width = 40;
    state.eraser_size = 5;
    followers.new_text_size = 299;
    update_ui_scale(at_one, {1, 1}, state, followers);
    EXPECT_EQ(state.ui_scale, 1.0);
    EXPECT_EQ(state.current_width, 20.0);
    EXPECT_EQ(state.eraser_size, 4.0);           // 2.5 rounds to 3, clamped up to 4
    EXPECT_EQ(followers.new_text_size, 150.0f);  // 149.5 rounds away from zero

    update_ui_scale(at_two, {1, 1}, state, followers);
    // An empty monitor list falls back to scale 1, so this call halves the sizes just as the
    // earlier move to at_one did.
    update_ui_scale({{}, 100, 100}, {1, 1}, state, followers);  // no monitor: scale 1
    EXPECT_EQ(state.ui_scale, 1.0);
    EXPECT_EQ(state.current_width, 20.0);  // 40 clamped at scale 2, halved again
}

// With width 4, the highlighter previews at 20 and the eraser at eraser_size; every other tool
// shows current_width.
TEST(InterfaceScale, BrushPreviewFollowsTheTool) {
    EditorState state;
    state.current_width = 4;
    state.eraser_size = 30;
    struct Case {
        Tool tool;
        double size;
    } cases[] = {{Tool::Highlighter, 20}, {Tool::Eraser, 30}, {Tool::Pen, 4}, {Tool::Select, 4}, {Tool::Text, 4}};
    for (const Case& c : cases) {
        state.tool = c.tool;
        EXPECT_EQ(brush_preview_size(state), c.size) << static_cast<int>(c.tool);
    }
}

// Each ladder clamps at its ends and moves an off-ladder value to the next rung in the step
// direction, so 45 down gives 40 and 23 up gives 24. A value below the lowest rung, 0.5, comes
// back unchanged, and the most negative step count reaches the bottom rung without overflow.
TEST(InterfaceScale, LaddersStepAndSnapBetweenRungs) {
    struct Case {
        double (*step)(std::int32_t, double);
        std::int32_t steps;
        double value;
        double expected;
    } cases[] = {
        {step_stroke_width, +1, 40, 40},   {step_stroke_width, -1, 1, 1},
        {step_stroke_width, +3, 1, 4},     {step_stroke_width, -1, 45, 40},
        {step_stroke_width, -2, 0.5, 0.5}, {step_stroke_width, 0, 9, 9},
        {step_stroke_width, +1, 9, 10},    {step_stroke_width, -1, 9, 8},
        {step_stroke_width, +100, 1, 40},  {step_stroke_width, std::numeric_limits<std::int32_t>::min(), 40, 1},
        {step_text_size, +1, 300, 300},    {step_text_size, -1, 8, 8},
        {step_text_size, +1, 23, 24},      {step_text_size, -1, 23, 22},
        {step_text_size, -1, 301, 300},    {step_text_size, +2, 96, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.step(c.steps, c.value), c.expected) << c.steps << " from " << c.value;
    }
}

}  // namespace
}  // namespace qv
