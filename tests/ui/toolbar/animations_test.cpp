/*
 * Tests toolbar animations and toolbar colours. update_toolbar_animations compares the app with
 * what it recorded in animation_memory on the previous call and starts animations on buttons whose
 * state changed. restart_animation keeps one animation per class and button, so a newer one of the
 * same class replaces the older, and animation_progress reports how far one has run.
 * toolbar_color_state derives the box and text colours the toolbar shows from the selection, the
 * current colour and the ink.
 */
#include "ui/toolbar/animations.h"

#include <gtest/gtest.h>

#include "ui/editor_app_fixture.h"

#include "ui/editor/editor_ui_state.h"
#include "ui/start_instant.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {
namespace {

using std::chrono::milliseconds;

// red and yellow have swatches of their own, which centre_of finds; Rgb{1, 2, 3}, used below, has
// none and lands on the custom-colour button.
const Rgb red{0xED, 0x4F, 0x5C}, yellow{0xFA, 0xC0, 0x42}, white{0xF5, 0xF5, 0xF8};
using test::t0;

// A region at {100, 100, 900, 700} with the pen tool, so the toolbar is laid out and a tool is
// current.
EditorUiState toolbar_app() {
    EditorUiState app = test::editor_app(1920, 1080, 1, Box{100, 100, 900, 700});
    app.state.tool = Tool::Pen;
    return app;
}

std::vector<std::pair<AnimationKind, Action>> started(const EditorUiState& app) {
    std::vector<std::pair<AnimationKind, Action>> out;
    for (const Animation& a : app.animations) out.emplace_back(a.kind, a.target);
    return out;
}

// Finds a button's square in the current layout; a missing button fails the test and returns a
// default point.
Point centre_of(const EditorUiState& app, const Action& action) {
    for (const ToolbarItem& item : layout_toolbar(app))
        if (same_button(item.action, action)) return box_centre(item.square);
    ADD_FAILURE() << "no such button";
    return {};
}

TEST(ToolbarAnimations, ToolSwitchesHighlightAndReplace) {
    EditorUiState app = toolbar_app();
    update_toolbar_animations(app, red, {}, t0);  // the first update only records
    EXPECT_TRUE(app.animations.empty());

    app.state.tool = Tool::Arrow;
    // Switching to the arrow starts a highlight on the new tool and an unhighlight on the old one,
    // in that order.
    update_toolbar_animations(app, red, {}, t0 + milliseconds(10));
    const Action pen = select_tool_action(Tool::Pen), arrow = select_tool_action(Tool::Arrow);
    EXPECT_EQ(started(app), (std::vector<std::pair<AnimationKind, Action>>{{AnimationKind::Highlighted, arrow},
                                                                           {AnimationKind::Unhighlighted, pen}}));

    // Back within 140 ms: both buttons' animations are replaced, not added.
    app.state.tool = Tool::Pen;
    update_toolbar_animations(app, red, {}, t0 + milliseconds(100));
    EXPECT_EQ(started(app), (std::vector<std::pair<AnimationKind, Action>>{{AnimationKind::Highlighted, pen},
                                                                           {AnimationKind::Unhighlighted, arrow}}));
    // Finished animations are dropped.
    update_toolbar_animations(app, red, {}, t0 + milliseconds(100 + 280));
    EXPECT_TRUE(app.animations.empty());
}

TEST(ToolbarAnimations, CurrentColourAndHover) {
    EditorUiState app = toolbar_app();
    update_toolbar_animations(app, red, {}, t0);
    update_toolbar_animations(app, yellow, {}, t0 + milliseconds(1));
    const Action red_swatch = color_action(ActionKind::SetColor, red);
    const Action yellow_swatch = color_action(ActionKind::SetColor, yellow);
    const Action custom = make_action(ActionKind::CustomColor);
    EXPECT_EQ(started(app),
              (std::vector<std::pair<AnimationKind, Action>>{{AnimationKind::BecameCurrent, yellow_swatch},
                                                             {AnimationKind::LeftCurrent, red_swatch}}));
    app.animations.clear();
    // A colour with no swatch makes the custom-colour button current, and yellow's swatch leaves.
    update_toolbar_animations(app, Rgb{1, 2, 3}, {}, t0 + milliseconds(2));
    EXPECT_EQ(started(app), (std::vector<std::pair<AnimationKind, Action>>{
                                {AnimationKind::BecameCurrent, custom}, {AnimationKind::LeftCurrent, yellow_swatch}}));

    // Hovering: across two swatches; the current colour's own swatch counts as nothing.
    app.animations.clear();
    const Point over_red = centre_of(app, red_swatch), over_yellow = centre_of(app, yellow_swatch);
    app.pointer_x = over_red.x, app.pointer_y = over_red.y;
    update_toolbar_animations(app, Rgb{1, 2, 3}, {}, t0 + milliseconds(3));
    app.pointer_x = over_yellow.x, app.pointer_y = over_yellow.y;
    update_toolbar_animations(app, Rgb{1, 2, 3}, {}, t0 + milliseconds(4));
    // The hover-out of red replaces its hover-in (one animation per class and button).
    EXPECT_EQ(started(app), (std::vector<std::pair<AnimationKind, Action>>{{AnimationKind::HoverIn, yellow_swatch},
                                                                           {AnimationKind::HoverOut, red_swatch}}));
    app.animations.clear();
    update_toolbar_animations(app, yellow, {}, t0 + milliseconds(5));  // yellow is now current
    // With yellow now current, the pointer resting on its swatch is no longer remembered as a
    // hover.
    EXPECT_FALSE(app.animation_memory->hovered_swatch);

    // Nothing happens without a region or while one is being dragged.
    app.animations.clear();
    app.selecting_region = true;
    app.state.tool = Tool::Eraser;
    // Both the tool and the colour change here, yet with selecting_region set no animation starts.
    update_toolbar_animations(app, red, {}, t0 + milliseconds(6));
    EXPECT_TRUE(app.animations.empty());
}

TEST(ToolbarAnimations, Progress) {
    std::vector<Animation> list;
    const Action pen = select_tool_action(Tool::Pen);
    restart_animation(list, AnimationKind::Highlighted, pen, t0);
    restart_animation(list, AnimationKind::LeftCurrent, pen, t0);
    // The second argument picks a class: Highlighted is found at 0 and LeftCurrent at 1, and
    // nothing at 2; 140 ms into 280 ms is 0.5.
    auto half = animation_progress(list, 0, pen, t0 + milliseconds(140));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->first, AnimationKind::Highlighted);
    EXPECT_DOUBLE_EQ(half->second, 0.5);
    EXPECT_FALSE(animation_progress(list, 0, pen, t0 + milliseconds(280)));           // exactly its duration
    EXPECT_EQ(animation_progress(list, 0, pen, t0 - milliseconds(50))->second, 0.0);  // start in the future
    EXPECT_FALSE(animation_progress(list, 2, pen, t0));
    EXPECT_FALSE(animation_progress(list, 0, select_tool_action(Tool::Arrow), t0));
    EXPECT_EQ(animation_progress(list, 1, pen, t0)->first, AnimationKind::LeftCurrent);

    restart_animation(list, AnimationKind::Unhighlighted, pen, t0);  // same class: replaces
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().kind, AnimationKind::Unhighlighted);
}

TEST(ToolbarColorState, BoxAndTextColours) {
    EditorUiState app = toolbar_app();
    app.eyedropper = true;
    app.pointer_x = 5;
    // InkState with its first field true and no colour gives automatic ink, picked against the box
    // colour.
    ToolbarColorState s = toolbar_color_state(app, white, InkState{true, std::nullopt});
    EXPECT_EQ(s.box_color, white);
    EXPECT_EQ(s.text_color, (Rgb{0, 0, 0}));  // automatic ink on white is black
    EXPECT_TRUE(s.eyedropper);
    EXPECT_EQ(s.pointer.x, 5);
    EXPECT_EQ(toolbar_color_state(app, white, InkState{true, Rgb{9, 9, 9}}).text_color, (Rgb{9, 9, 9}));

    SceneObject box;
    box.id = 4;
    box.color = Rgb{0x1C, 0x1F, 0x28};
    // A selected text box overrides the current colour: its own dark colour becomes the box colour
    // and the text turns white.
    box.kind = Text{LabelMode{}, "x", {}, 20, {}, std::nullopt};
    app.state.objects.push_back(box);
    app.state.selected_ids = {4};
    s = toolbar_color_state(app, white, InkState{});
    EXPECT_EQ(s.box_color, box.color);
    EXPECT_EQ(s.text_color, (Rgb{255, 255, 255}));

    app.state.selected_ids.clear();
    // With nothing selected and an empty InkState, the text colour falls back to last_ink.
    app.last_ink = Rgb{7, 7, 7};
    s = toolbar_color_state(app, red, InkState{});
    EXPECT_EQ(s.box_color, red);
    EXPECT_EQ(s.text_color, (Rgb{7, 7, 7}));
}

}  // namespace
}  // namespace qv
