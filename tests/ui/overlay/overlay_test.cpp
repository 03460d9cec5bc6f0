#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ui/editor_app_fixture.h"

#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/object_hits.h"
#include "ui/overlay/overlay_placement.h"
#include "ui/overlay/region_handles.h"
#include "ui/overlay/selection_controls.h"
#include "ui/overlay/selection_outline.h"

namespace qv {
namespace {

EditorUiState app_on(double w, double h, double scale, std::optional<Box> region) {
    return test::editor_app(w, h, scale, region);
}

TEST(SelectionControls, StripPlacement) {
    struct Case {
        const char* name;
        double w, h, scale;
        Box region;
        Box box, button;
    };
    const std::vector<Case> cases = {
        // 6 × s above the region, right-aligned with it; 92 s wide content before measuring.
        {"above", 1920, 1080, 1, {500, 300, 900, 600}, {762, 268, 870, 294}, {874, 268, 900, 294}},
        {"scaled", 1920, 1080, 2, {500, 300, 900, 600}, {624, 236, 840, 288}, {848, 236, 900, 288}},
        // Too close to the top: the strip goes to y = 0, over the region.
        {"top", 1920, 1080, 1, {500, 31, 900, 600}, {762, 0, 870, 26}, {874, 0, 900, 26}},
        // At the left edge and narrower than the strip: it stays inside the window.
        {"left", 1920, 1080, 1, {0, 300, 50, 600}, {0, 268, 108, 294}, {112, 268, 138, 294}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SelectionControls controls = layout_selection_controls(app_on(c.w, c.h, c.scale, c.region));
        EXPECT_EQ(controls.variant, SelectionControls::Variant::SizeLabel);
        EXPECT_EQ(controls.box, c.box);
        EXPECT_EQ(controls.button, c.button);
    }
    EXPECT_EQ(layout_selection_controls(app_on(800, 600, 1, std::nullopt)).variant, SelectionControls::Variant::None);
}

TEST(SelectionControls, FieldWidthsShareTheRoom) {
    struct Case {
        double window_w;
        double text1, text2;
        double a1, a2;
    };
    const std::vector<Case> cases = {
        {1920, 30, 40, 33, 43},  // both fit: text + 3, rounded up
        {120, 30, 40, 30, 30},   // room 120 − 30 − 30 = 60: neither fits in half, half each
        {140, 10, 60, 13, 63},   // room 80: both fit
        {140, 10, 70, 13, 67},   // the first fits in half, the second takes the rest
        {140, 70, 10, 67, 13},   // the second fits in half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_w);
        EditorUiState app = app_on(c.window_w, 600, 1, Box{0, 300, c.window_w, 600});
        app.dimension_fields = DimensionFields{};
        app.controls_measure.kind = ControlsMeasure::Kind::Fields;
        app.controls_measure.field_widths[0] = c.text1;
        app.controls_measure.field_widths[1] = c.text2;
        const SelectionControls controls = layout_selection_controls(app);
        ASSERT_EQ(controls.variant, SelectionControls::Variant::DimensionFields);
        EXPECT_DOUBLE_EQ(controls.width_field.x1 - controls.width_field.x0, c.a1);
        EXPECT_DOUBLE_EQ(controls.height_field.x1 - controls.height_field.x0, c.a2);
        EXPECT_DOUBLE_EQ(controls.height_field.x0 - controls.width_field.x1, 14);
        EXPECT_DOUBLE_EQ(controls.width_field.x0 - controls.box.x0, 8);
    }
}

TEST(RegionHandles, HandleAtAPoint) {
    EditorUiState app = app_on(1920, 1080, 2, Box{100, 100, 300, 200});
    EXPECT_EQ(selection_handle_at(app, {100 + 16, 100}), 0);  // exactly 8 × s away
    EXPECT_EQ(selection_handle_at(app, {100 + 16.01, 100}), std::nullopt);
    EXPECT_EQ(selection_handle_at(app, {200, 95}), 1);
    EXPECT_EQ(selection_handle_at(app, {305, 150}), 3);
    EXPECT_EQ(selection_handle_at(app, {200, 205}), 5);
    EXPECT_EQ(selection_handle_at(app, {95, 150}), 7);
    // A tiny region: two handles in reach, the earlier wins.
    EditorUiState tiny = app_on(1920, 1080, 1, Box{100, 100, 104, 104});
    EXPECT_EQ(selection_handle_at(tiny, {103, 100}), 0);
    EXPECT_EQ(selection_handle_at(tiny, {104, 104}), 0);
    EXPECT_EQ(selection_handle_at(app_on(100, 100, 1, std::nullopt), {0, 0}), std::nullopt);
}

TEST(RegionHandles, FullScreenSwitchAndBack) {
    EditorUiState app = app_on(1920, 1080, 1, Box{100, 100, 300, 200});
    app.monitors = {{0, 0, 960, 1080, 1}, {960, 0, 1920, 1080, 1}};
    toggle_full_screen_selection(app);
    EXPECT_EQ(*app.region, (Box{0, 0, 960, 1080}));
    toggle_full_screen_selection(app);
    EXPECT_EQ(*app.region, (Box{100, 100, 300, 200}));
    EXPECT_FALSE(app.full_screen_switch);

    toggle_full_screen_selection(app);
    app.region->x1 = 900;  // changed in between: the next use goes full screen again
    toggle_full_screen_selection(app);
    EXPECT_EQ(*app.region, (Box{0, 0, 960, 1080}));
    ASSERT_TRUE(app.full_screen_switch);
    EXPECT_EQ(app.full_screen_switch->before, (Box{0, 0, 900, 1080}));

    EditorUiState none = app_on(100, 100, 1, std::nullopt);
    toggle_full_screen_selection(none);
    EXPECT_FALSE(none.region);
}

TEST(OverlayPlacement, TooltipsAndPopups) {
    const Box bounds{0, 0, 1000, 800};
    EXPECT_EQ(place_tooltip(bounds, {100, 100}, 200, 30, 1), (Box{120, 120, 320, 150}));
    EXPECT_EQ(place_tooltip(bounds, {900, 780}, 200, 30, 1), (Box{680, 730, 880, 760}));  // left of and above
    EXPECT_EQ(place_tooltip(bounds, {10, 10}, 2000, 30, 1).x0, 4);                        // too wide: clamped
    EXPECT_EQ(place_tooltip(bounds, {100, 100}, 100, 30, 2), (Box{140, 140, 240, 170}));

    EXPECT_EQ(place_popup_below({100, 100, 200, 140}, bounds, 300, 50, 1), (Box{150, 146, 450, 196}));
    EXPECT_EQ(place_popup_below({100, 760, 200, 790}, bounds, 300, 50, 1), (Box{150, 704, 450, 754}));  // above
    EXPECT_EQ(place_popup_below({100, 100, 200, 140}, bounds, 5000, 50, 1), (Box{4, 146, 996, 196}));   // narrowed
}

TEST(DashPolyline, PatternRunsOnAcrossCorners) {
    const Box frame{-1000, -1000, 1000, 1000};
    const std::vector<Point> line{{0, 0}, {10, 0}};
    auto dashes = dash_polyline(line, 1, frame);
    ASSERT_EQ(dashes.size(), 2u);
    EXPECT_EQ(dashes[0].from, (Point{0, 0}));
    EXPECT_EQ(dashes[0].to, (Point{4, 0}));
    EXPECT_EQ(dashes[1].from, (Point{7, 0}));
    EXPECT_EQ(dashes[1].to, (Point{10, 0}));

    // A closed square of side 5: the pattern runs on across corners; the dash from 7 to 11
    // crosses the corner at 10, and the one from 14 to 18 the corner at 15.
    const std::vector<Point> square{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}};
    dashes = dash_polyline(square, 1, frame);
    const std::vector<std::pair<Point, Point>> expected = {
        {{0, 0}, {4, 0}}, {{5, 2}, {5, 5}}, {{5, 5}, {4, 5}}, {{1, 5}, {0, 5}}, {{0, 5}, {0, 2}},
    };
    ASSERT_EQ(dashes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dashes[i].from, expected[i].first) << i;
        EXPECT_EQ(dashes[i].to, expected[i].second) << i;
    }

    EXPECT_TRUE(dash_polyline(std::vector<Point>{{1, 1}}, 1, frame).empty());
    EXPECT_TRUE(dash_polyline(std::vector<Point>{{1, 1}, {1, 1}}, 1, frame).empty());
    EXPECT_TRUE(dash_polyline(line, 0, frame).empty());
    EXPECT_TRUE(dash_polyline(line, std::numeric_limits<double>::quiet_NaN(), frame).empty());
}

TEST(DashPolyline, HugeObjectsGiveABoundedListPlacedAsTheWholeWalk) {
    const Box frame{0, 0, 1920, 1080};
    // An outline far beyond the window: the walk still ends, with only the dashes near it.
    const std::vector<Point> huge{{-1e17, 500}, {1e17, 500}, {1e17, 1e17}};
    const auto dashes = dash_polyline(huge, 1, frame);
    EXPECT_GT(dashes.size(), 250u);
    EXPECT_LT(dashes.size(), 300u);
    for (const Dash& d : dashes) {
        // Within the grown frame, give or take the spacing of doubles near 1e17.
        EXPECT_GE(d.from.x, -11 - 32);
        EXPECT_LE(d.to.x, 1920 + 11 + 32);
        EXPECT_LE(d.to.x - d.from.x, 4 + 1e-6);
    }

    // Near the frame, clipped dashes are where the unclipped walk puts them.
    const std::vector<Point> modest{{-7000, 500}, {3000, 500}};
    const auto clipped = dash_polyline(modest, 1, frame);
    const auto whole = dash_polyline(modest, 1, Box{-1e6, -1e6, 1e6, 1e6});
    ASSERT_FALSE(clipped.empty());
    std::size_t matched = 0;
    for (const Dash& d : clipped) {
        for (const Dash& w : whole) {
            if (std::abs(w.from.x - d.from.x) < 1e-9 && std::abs(w.to.x - d.to.x) < 1e-9) {
                ++matched;
                break;
            }
        }
    }
    // Every clipped dash is a dash of the whole walk except where the clip cut one.
    EXPECT_GE(matched + 2, clipped.size());
}

TEST(SelectionOutline, OwnOutlineElseTheGrownBox) {
    std::vector<SceneObject> objects(2);
    objects[0].id = 1;
    objects[0].kind = Rectangle{0, 0, 10, 10};
    objects[1].id = 2;
    objects[1].kind = Text{std::nullopt, "t", {100, 100}, 20, {40, 20}, std::nullopt};
    EXPECT_EQ(selection_outline(objects, 0, 1), build_object_path(objects[0], objects));

    auto outline = selection_outline(objects, 1, 2);
    ASSERT_EQ(outline.size(), 1u);
    ASSERT_EQ(outline[0].size(), 5u);
    EXPECT_EQ(outline[0][0], (Point{94, 94}));
    EXPECT_EQ(outline[0][2], (Point{146, 126}));
    EXPECT_EQ(outline[0][4], outline[0][0]);

    objects[1].rotation = 3.141592653589793 / 2;  // a quarter turn about the box centre
    outline = selection_outline(objects, 1, 1);
    EXPECT_NEAR(outline[0][0].x, 120 + 13, 1e-9);
    EXPECT_NEAR(outline[0][0].y, 110 - 23, 1e-9);

    EXPECT_TRUE(selection_outline(objects, 5, 1).empty());
}

TEST(ObjectHits, TopmostTextAndIteratorSteps) {
    std::vector<SceneObject> objects(3);
    objects[0].id = 10;
    objects[0].kind = Text{std::nullopt, "under", {0, 0}, 20, {100, 30}, std::nullopt};
    objects[1].id = 11;
    objects[1].kind = Text{std::nullopt, "over", {50, 0}, 20, {100, 30}, std::nullopt};
    objects[2].id = 12;
    objects[2].kind = Rectangle{0, 0, 200, 200};
    EXPECT_EQ(topmost_text_object_at(objects, {60, 10}), 1u);
    EXPECT_EQ(topmost_text_object_at(objects, {20, 10}), 0u);
    EXPECT_EQ(topmost_text_object_at(objects, {400, 400}), std::nullopt);

    std::size_t cursor = 0;
    const std::vector<std::uint64_t> ids{11, 10};
    EXPECT_EQ(next_object_with_id(objects, cursor, ids), 1u);
    EXPECT_EQ(next_object_with_id(objects, cursor, ids), std::nullopt);

    const std::vector<Point> points{{0, 0}, {3, 4}, {1, 1}, {5, 0}};
    cursor = 0;
    EXPECT_EQ(next_point_within(points, cursor, {0, 0}, 5), 0u);
    EXPECT_EQ(next_point_within(points, cursor, {0, 0}, 5), 2u);  // 5 away is not closer than 5
    EXPECT_EQ(next_point_within(points, cursor, {0, 0}, 5), std::nullopt);

    EXPECT_TRUE(any_object_hit_at(objects, 0, {200, 100}, 3));  // the rectangle's edge
    EXPECT_FALSE(any_object_hit_at(objects, 0, {300, 300}, 3));
    EXPECT_FALSE(any_object_hit_at(objects, 2, {60, 10}, 3));  // the texts are before the cursor
}

}  // namespace
}  // namespace qv
