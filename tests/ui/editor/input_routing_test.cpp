#include "ui/editor/input_routing.h"

#include <limits>

#include <gtest/gtest.h>

#include "ui/editor_app_fixture.h"

#include "core/editor/gestures.h"
#include "support/fonts/fonts.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/region_handles.h"
#include "ui/overlay/selection_controls.h"
#include "ui/text/text_box.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {
namespace {

EditorUiState routed_app() { return test::editor_app(1920, 1080, 1, Box{100, 100, 900, 700}); }

TEST(InputRouting, RegionDrags) {
    TextEngine& engine = test::shared_engine();
    {  // the top-left handle dragged past the bottom-right corner flips the region
        EditorUiState app = routed_app();
        app.region_drag = RegionDrag{{100, 100}, app.region, std::uint8_t{0}};
        track_pointer_drag(app, engine, {}, {1000, 800});
        EXPECT_EQ(*app.region, (Box{900, 700, 1000, 800}));
    }
    {  // the right edge moves only x1
        EditorUiState app = routed_app();
        app.region_drag = RegionDrag{{900, 400}, app.region, std::uint8_t{3}};
        track_pointer_drag(app, engine, {}, {950, 10});
        EXPECT_EQ(*app.region, (Box{100, 100, 950, 700}));
    }
    {  // a new region is spanned from the anchor; the pointer is kept in the window
        EditorUiState app = routed_app();
        app.region.reset();
        app.region_drag = RegionDrag{{500, 500}, std::nullopt, std::nullopt};
        track_pointer_drag(app, engine, {}, {-50, 2000});
        EXPECT_EQ(*app.region, (Box{0, 500, 500, 1080}));
        EXPECT_EQ(app.pointer_x, 0);
        EXPECT_EQ(app.pointer_y, 1080);
    }
    {  // an anchor that is not finite clears the region
        EditorUiState app = routed_app();
        app.region_drag = RegionDrag{{std::numeric_limits<double>::infinity(), 0}, std::nullopt, std::nullopt};
        track_pointer_drag(app, engine, {}, {10, 10});
        EXPECT_FALSE(app.region);
    }
}

TEST(InputRouting, FirstInterestedPieceTakesTheMove) {
    TextEngine& engine = test::shared_engine();
    {  // a selecting dimension field wins over a picker drag
        EditorUiState app = routed_app();
        close_text_editor(app, engine);
        app.picker = ColorPicker{};
        app.picker->drag = PickerDrag::Square;
        TextField& width = app.dimension_fields->fields[0].field;
        width.selecting = true;
        width.caret = 3;
        const Box rect = app.dimension_fields->fields[0].rect;
        track_pointer_drag(app, engine, {}, {rect.x0 - 50, rect.y0 + 5});
        EXPECT_EQ(width.caret, 0u);
        EXPECT_EQ(width.anchor, 0u);
        EXPECT_EQ(app.picker->saturation, 0.0);
        EXPECT_EQ(app.picker->hex, "#000000");
    }
    {  // the picker
        EditorUiState app = routed_app();
        app.picker = ColorPicker{};
        app.picker->drag = PickerDrag::Square;
        app.picker->value = 0;
        track_pointer_drag(app, engine, {}, {185, 89});
        EXPECT_EQ(app.picker->hex, "#FF0000");
    }
    {  // the creation drag of a text box, then no gesture is continued
        EditorUiState app = routed_app();
        start_text_at(app, engine, {200, 200});
        track_pointer_drag(app, engine, {}, {500, 300});
        ASSERT_TRUE(app.text_editor && app.text_editor->label);
        EXPECT_EQ(app.text_editor->label->kind, LabelKind::Wrap);
        EXPECT_EQ(app.text_box_drag->current, (Point{500, 300}));
    }
    {  // otherwise the modifiers go to the gesture, which continues
        EditorUiState app = routed_app();
        app.state.tool = Tool::Rectangle;
        begin_gesture(app.state, false, false, false, 200, 200);
        track_pointer_drag(app, engine, {true, false, true}, {300, 260});
        ASSERT_TRUE(app.state.gesture);
        EXPECT_TRUE(app.state.gesture->shift && app.state.gesture->ctrl && !app.state.gesture->alt);
        EXPECT_EQ(app.state.gesture->latest, (Point{300, 260}));
    }
}

TEST(InputRouting, EscapeBacksOutOneStepAtATime) {
    EditorUiState app = routed_app();
    app.picker = ColorPicker{};
    app.fill_mode = true;
    app.state.tool = Tool::Rectangle;
    begin_gesture(app.state, false, false, false, 200, 200);
    ASSERT_TRUE(app.state.gesture);
    EXPECT_TRUE(handle_escape(app));
    EXPECT_FALSE(app.picker);
    EXPECT_TRUE(app.fill_mode);
    EXPECT_TRUE(handle_escape(app));
    EXPECT_FALSE(app.fill_mode);
    EXPECT_TRUE(handle_escape(app));
    EXPECT_FALSE(app.state.gesture);
    EXPECT_FALSE(handle_escape(app));  // nothing left: the editor closes

    // A region drag that began without a region: the half-drawn region goes, the flag stays.
    EditorUiState drag = routed_app();
    drag.region_drag = RegionDrag{{10, 10}, std::nullopt, std::nullopt};
    drag.selecting_region = true;
    EXPECT_TRUE(handle_escape(drag));
    EXPECT_FALSE(drag.region);
    EXPECT_TRUE(drag.selecting_region);
    EXPECT_FALSE(handle_escape(drag));

    // With a region to go back to, the flag clears on the next Escape.
    EditorUiState resize = routed_app();
    resize.region_drag = RegionDrag{{100, 100}, Box{1, 2, 3, 4}, std::uint8_t{0}};
    resize.selecting_region = true;
    EXPECT_TRUE(handle_escape(resize));
    EXPECT_EQ(*resize.region, (Box{1, 2, 3, 4}));
    EXPECT_FALSE(resize.selecting_region);

    EditorUiState text = routed_app();
    text.text_editor = TextField{};
    text.text_editor->selecting = true;
    text.eyedropper = true;
    EXPECT_TRUE(handle_escape(text));
    EXPECT_FALSE(text.text_editor->selecting);
    EXPECT_TRUE(text.eyedropper);
}

TEST(InputRouting, HandlesUnderTheToolbarAreNotHovered) {
    // The tool block sits 8 right of the region: its left edge is within reach of the right
    // handle.
    EditorUiState app = routed_app();
    const auto bounds = toolbar_group_bounds(layout_toolbar(app), 1);
    const Point edge{908, 400};
    app.pointer_x = edge.x, app.pointer_y = edge.y;
    ASSERT_EQ(selection_handle_at(app, edge), 3);
    ASSERT_TRUE(bounds.tools && box_contains(*bounds.tools, edge));
    EXPECT_FALSE(hovered_selection_handle(app));
    EXPECT_FALSE(pointer_free_for_canvas(app));

    EditorUiState free = routed_app();
    free.pointer_x = 100, free.pointer_y = 400;  // the left handle
    EXPECT_EQ(hovered_selection_handle(free), 7);
    EXPECT_FALSE(pointer_free_for_canvas(free));
    free.pointer_x = 400;
    EXPECT_FALSE(hovered_selection_handle(free));
    EXPECT_TRUE(pointer_free_for_canvas(free));
    free.eyedropper = true;
    EXPECT_FALSE(pointer_free_for_canvas(free));

    EditorUiState controls = routed_app();
    const Box button = layout_selection_controls(controls).button;
    controls.pointer_x = button.x1, controls.pointer_y = button.y1;
    EXPECT_FALSE(hovered_selection_handle(controls));
}

TEST(InputRouting, BrushPreview) {
    EditorUiState app = routed_app();
    app.pointer_x = 400, app.pointer_y = 400;
    app.state.tool = Tool::Eraser;
    EXPECT_TRUE(shows_brush_preview(app));
    app.state.tool = Tool::Rectangle;
    EXPECT_FALSE(shows_brush_preview(app));
    app.size_badge = true;  // right after a width change
    EXPECT_TRUE(shows_brush_preview(app));
    app.fill_mode = true;
    EXPECT_FALSE(shows_brush_preview(app));
    app.fill_mode = false;
    app.size_badge = false;
    app.state.tool = Tool::Pen;
    app.region_drag = RegionDrag{};
    EXPECT_FALSE(shows_brush_preview(app));
}

}  // namespace
}  // namespace qv
