/*
 * Probes the editor's hit testing by placing points just inside and just outside each expected
 * limit, often 0.01 apart, so every limit is pinned to its exact value. The scenes come from the
 * model_test builders. The object-level probes take an explicit tolerance of 7, while object_at
 * and the handle lookups read ui_scale from the EditorState, and doubling it doubles their reach.
 * Handle probes compare handle_hit_number results, where 255 stands for no handle. The later tests
 * also check which handles and frames the editor offers for the selection, the tool and any live
 * gesture.
 */
#include "core/editor/hit_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/document/object_bounds.h"
#include "core/paths/object_outline.h"
#include "core/support/scene_builders.h"

namespace qv {
namespace hit_test_test {

using namespace qv::model_test;

// The rectangle is hit up to exactly t outside its edge, whatever its width of 20, and its
// unfilled interior is not hit. The ellipse adds half its width, so its reach is 100 + t + 10.
TEST(HitsObjectOutline, RectangleIgnoresStrokeWidthEllipseAddsIt) {
    SceneObject r = rect(1, 0, 0, 100, 100, 20);
    SceneObject e = ellipse(2, 0, 0, 100, 100, 20);
    for (double s : {1.0, 2.0}) {
        double t = 7 * s;
        EXPECT_TRUE(hits_object_outline(r, {}, {-t, 50}, t));
        EXPECT_FALSE(hits_object_outline(r, {}, {-t - 0.01, 50}, t));
        EXPECT_TRUE(hits_object_outline(r, {}, {50, 100 + t}, t));
        EXPECT_FALSE(hits_object_outline(r, {}, {50, 50}, t));
        // The ellipse's rightmost outline point is (100, 50).
        EXPECT_TRUE(hits_object_outline(e, {}, {100 + t + 10, 50}, t));
        EXPECT_FALSE(hits_object_outline(e, {}, {100 + t + 10.01, 50}, t));
    }
}

TEST(HitsObjectOutline, OtherKinds) {
    // Text: inside its turned box only, tolerance unused.
    SceneObject label = text(1, {0, 0}, {100, 20}, LabelMode{LabelKind::Fit}, 20);  // box (-8, -5, 108, 25)
    // Turned a quarter about (50, 10), the 116 by 30 box covers x 35 to 65 and y -48 to 68. (50,
    // 60) is inside it. (100, 10) misses even with tolerance 50.
    label.rotation = std::numbers::pi / 2;                                          // centre (50, 10)
    EXPECT_TRUE(hits_object_outline(label, {}, {50, 60}, 0));
    EXPECT_FALSE(hits_object_outline(label, {}, {100, 10}, 50));
    // Blur: up to the tolerance outside its box, no stroke.
    SceneObject b = blur(2, 0, 0, 10, 10);
    // A blur is hit up to the tolerance outside its edge at x = 10, that is up to 17.
    EXPECT_TRUE(hits_object_outline(b, {}, {17, 5}, 7));
    EXPECT_FALSE(hits_object_outline(b, {}, {17.01, 5}, 7));
    // Arrow: shaft with half the width, and the head triangle.
    SceneObject a = line(3, {0, 0}, {100, 0}, true, 4);
    std::vector<SceneObject> scene{a};
    // For a width-4 shaft the reach is 7 + 2 = 9. The head triangle at (95, 3) is hit with zero
    // tolerance.
    EXPECT_TRUE(hits_object_outline(a, scene, {50, 9}, 7));
    EXPECT_FALSE(hits_object_outline(a, scene, {50, 9.01}, 7));
    EXPECT_TRUE(hits_object_outline(a, scene, {95, 3}, 0));
    // Strokes: widths per run; a single point is never hit.
    SceneObject s = stroke(4, {{0, 0}, {50, 0}, {100, 0}}, {2, 10}, false, 3);
    // The first run is 2 wide, so its reach is 7 + 1 = 8 from the line.
    EXPECT_TRUE(hits_object_outline(s, {}, {25, 8}, 7));
    EXPECT_FALSE(hits_object_outline(s, {}, {25, 8.1}, 7));
    EXPECT_TRUE(hits_object_outline(s, {}, {75, 11.5}, 7));  // last point uses `width`: 3
    EXPECT_FALSE(hits_object_outline(stroke(5, {{0, 0}}), {}, {0, 0}, 7));
    SceneObject h = stroke(6, {{0, 0}, {100, 0}}, {}, true, 4);  // highlighter: 20 wide
    EXPECT_TRUE(hits_object_outline(h, {}, {50, 17}, 7));
}

// Arrows far from a point are passed over on their ends alone: that must never miss a point
// within the tolerance of anything the arrow draws, its shaft however bent or its head.
TEST(HitsObjectOutline, AnArrowIsHitWithinTheToleranceOfAllItDraws) {
    struct Case {
        const char* what;
        SceneObject arrow;
    };
    auto bent = [](SceneObject o, Bend bend) {
        std::get<Arrow>(o.kind).bend = bend;
        return o;
    };
    SceneObject elbow = line(7, {0, 0}, {100, 30}, true, 0);  // its head, of no width, a point
    std::get<Arrow>(elbow.kind).elbow = true;
    SceneObject attached = line(4, {300, 300}, {10, 10}, true, 6);
    std::get<Arrow>(attached.kind).end = EndAttachment{9, 0.5, 0.5};
    const SceneObject target = rect(9, 100, 150, 180, 220, 3);
    const std::vector<Case> cases = {
        {"straight with a head", line(1, {0, 0}, {100, 30}, true, 4)},
        {"wide head on a short shaft", line(2, {50, 50}, {58, 53}, true, 18)},
        {"bent far across", bent(line(3, {0, 0}, {100, 0}, true, 5), {0.1, 2.5})},
        {"bent along, past its end", bent(line(5, {0, 0}, {0, 80}, true, 3), {1.8, -0.7})},
        {"no head", bent(line(6, {10, 10}, {90, 40}, false, 12), {0.0, -1.2})},
        {"its end on a rectangle", attached},
        {"an elbow of no width", elbow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SceneObject> scene{target, c.arrow};
        // The probe ring lies 1e-6 inside t plus half the width, so rounding at the exact limit
        // cannot fail a case.
        const double t = 7, reach = t + c.arrow.width / 2 - 1e-6;
        std::size_t points = 0;
        // Every vertex of the drawn path is probed in 16 directions, 22.5 degrees apart.
        for (const Polyline& run : build_object_path(c.arrow, scene))
            for (const Point& p : run)
                for (int k = 0; k < 16; ++k) {
                    const double a = k * std::numbers::pi / 8;
                    ++points;
                    EXPECT_TRUE(
                        hits_object_outline(c.arrow, scene, {p.x + reach * std::cos(a), p.y + reach * std::sin(a)}, t))
                        << "missed near (" << p.x << ", " << p.y << ") at angle " << k;
                }
        EXPECT_GT(points, 0u);
        EXPECT_FALSE(hits_object_outline(c.arrow, scene, {-500, -500}, t));
    }
}

// The area of a 4-wide rectangle reaches half its width, 2, past the box. So (102, 52) is inside
// and (102.1, 25) is outside. The ellipse excludes the box corner (2, 2).
TEST(PointInObjectArea, InsideShapesOnly) {
    SceneObject r = rect(1, 0, 0, 100, 50, 4);
    EXPECT_TRUE(point_in_object_area(r, {102, 52}));
    EXPECT_FALSE(point_in_object_area(r, {102.1, 25}));
    SceneObject e = ellipse(2, 0, 0, 100, 50, 0);
    EXPECT_TRUE(point_in_object_area(e, {50, 25}));
    EXPECT_FALSE(point_in_object_area(e, {2, 2}));
    // A rectangle 0.0005 wide has no area here, yet its outline is still hit.
    EXPECT_FALSE(point_in_object_area(rect(3, 0, 0, 0.0005, 50), {0, 25}));
    EXPECT_TRUE(hits_object_outline(rect(3, 0, 0, 0.0005, 50), {}, {0, 25}, 7));
    EXPECT_FALSE(point_in_object_area(text(4, {0, 0}, {10, 10}), {5, 5}));
    EXPECT_FALSE(point_in_object_area(r, {NAN, 5}));
}

TEST(FindFillRegionAt, HolesAboveTheOwnerOnly) {
    std::vector<SceneObject> objects{rect(1, 0, 0, 100, 100), rect(2, 10, 10, 30, 30), ellipse(3, 60, 60, 90, 90),
                                     line(4, {0, 0}, {5, 5})};
    // Entry 0 has no holes. Entry 1 lists object 2, the small rectangle at index 1, as a hole.
    std::vector<FillEntry> entries{{{1, 0, 0}, {}}, {{2, 0, 0}, {2}}};
    // Both entries cover (50, 50), and the later entry, 1, is returned.
    EXPECT_EQ(find_fill_region_at(entries, objects, 1, {50, 50}), 1u);
    EXPECT_EQ(find_fill_region_at(entries, objects, 1, {20, 20}), 0u);  // inside the hole of entry 1
    EXPECT_EQ(find_fill_region_at(entries, objects, 3, {20, 20}), 1u);  // hole below the start: no cut
    EXPECT_EQ(find_fill_region_at(entries, objects, 4, {20, 20}), 1u);  // past the end: the last entry
    entries[0].ids = {2};
    // When both entries have the hole, no entry covers (20, 20). An empty entry list always gives
    // nullopt.
    EXPECT_EQ(find_fill_region_at(entries, objects, 1, {20, 20}), std::nullopt);
    EXPECT_EQ(find_fill_region_at({}, objects, 0, {20, 20}), std::nullopt);
}

TEST(ObjectAt, TopmostOutlineOrFill) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 100), rect(2, 50, 0, 150, 100)};
    // The probes use ui_scale 1, so the reach is 7.
    EXPECT_EQ(object_at(s, {25, 50}), std::nullopt);  // inside, unfilled
    // Where outlines overlap, the later object in the list wins.
    EXPECT_EQ(object_at(s, {100, 0}), 2u);            // on both outlines: the later one
    EXPECT_EQ(object_at(s, {52, 3}), 2u);
    s.objects[0].fill = {{{1, 2, 3}, {}}};
    EXPECT_EQ(object_at(s, {25, 50}), 1u);
    // With object 2 as a hole, the fill no longer covers (75, 50). That point is also inside
    // rectangle 2, which has no fill.
    s.objects[0].fill = {{{1, 2, 3}, {2}}};
    EXPECT_EQ(object_at(s, {75, 50}), std::nullopt);  // in the fill's hole
    // Doubling ui_scale doubles the reach to 14, so -14 hits and -14.1 misses.
    s.ui_scale = 2;
    EXPECT_EQ(object_at(s, {-14, 50}), 1u);
    EXPECT_EQ(object_at(s, {-14.1, 50}), std::nullopt);
    s.objects.push_back(blur(3, 200, 0, 300, 100));
    EXPECT_EQ(object_at(s, {186, 50}), 3u);
}

// With the Pen tool and no selection, a text box is not found. Once selected, it is returned
// wherever the point is.
TEST(TextObjectAt, SelectedBoxOrHover) {
    EditorState s;
    s.tool = Tool::Pen;
    s.objects = {text(1, {0, 0}, {100, 20}, LabelMode{LabelKind::Fit}), text(2, {500, 500}, {10, 10})};
    EXPECT_EQ(text_object_at(s, {50, 10}), std::nullopt);
    s.selected_ids = {1};
    EXPECT_EQ(text_object_at(s, {1000, 1000}), 1u);
    s.selected_ids.clear();
    s.tool = Tool::Select;
    // With the Select tool, a Fit box is found up to 22 px beyond its edge, so -8 - 22 = -30 is
    // the limit. Text made without a LabelMode is not found, and neither is a NaN point.
    EXPECT_EQ(text_object_at(s, {-30, 10}), 1u);  // box x0 = -8, hover margin 22
    EXPECT_EQ(text_object_at(s, {-30.5, 10}), std::nullopt);
    EXPECT_EQ(text_object_at(s, {505, 505}), std::nullopt);  // plain text
    EXPECT_EQ(text_object_at(s, {NAN, 0}), std::nullopt);
    // While a marquee gesture is live, no text box is offered.
    s.gesture = Gesture{.kind = gesture::Marquee{}};
    EXPECT_EQ(text_object_at(s, {50, 10}), std::nullopt);
}

TEST(TextBoxHandles, PointsAndHits) {
    EditorState s;
    s.tool = Tool::Arrow;
    s.objects = {text(1, {0, 0}, {100, 20}, LabelMode{LabelKind::Fit}, 20)};  // box (-8, -5, 108, 25)
    auto pts = text_box_handle_points(s, 1);
    ASSERT_TRUE(pts);
    // The handles sit 12 px outside the middle of each side of (-8, -5, 108, 25), in the order
    // top, right, bottom, left.
    EXPECT_EQ((*pts)[0], (Point{50, -17}));
    EXPECT_EQ((*pts)[1], (Point{120, 10}));
    EXPECT_EQ((*pts)[2], (Point{50, 37}));
    EXPECT_EQ((*pts)[3], (Point{-20, 10}));
    EXPECT_FALSE(text_box_handle_points(s, 9));
    // The handle is hit below 9 px: 8.9 from (120, 10) hits and 9 misses.
    EXPECT_EQ(text_box_handle_at(s, {120, 18.9}), 1u);
    EXPECT_EQ(text_box_handle_at(s, {120, 19}), std::nullopt);  // exactly 9 misses
}

TEST(SelectionFrame, SingleTurnedObjectKeepsItsAngle) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 50), line(2, {0, 0}, {50, 50}), rect(3, 200, 200, 210, 210)};
    s.objects[0].rotation = std::numbers::pi / 6;
    // Without a selection there is no frame.
    EXPECT_FALSE(selection_frame(s));
    s.selected_ids = {1};
    auto f = selected_object_frame(s);
    ASSERT_TRUE(f);
    // A single turned object keeps its unturned box and its angle.
    EXPECT_EQ(f->box, (Box{0, 0, 100, 50}));
    EXPECT_EQ(f->angle, std::numbers::pi / 6);
    s.selected_ids = {2};
    EXPECT_EQ(selected_object_frame(s)->angle, 0);
    EXPECT_EQ(selected_object_frame(s)->box, (Box{0, 0, 50, 50}));
    s.selected_ids = {3, 2};
    f = selected_object_frame(s);
    // Several objects give the box around all of them, with angle 0. An unknown id gives no frame.
    EXPECT_EQ(f->box, (Box{0, 0, 210, 210}));
    EXPECT_EQ(f->angle, 0);
    s.selected_ids = {42};
    EXPECT_FALSE(selected_object_frame(s));
}

TEST(HandleAt, OrderOfTests) {
    EditorState s;
    s.tool = Tool::Select;
    s.objects = {rect(1, 0, 0, 100, 50), blur(2, 200, 0, 300, 100), line(3, {0, 200}, {100, 200})};
    s.selected_ids = {1};
    auto rot = rotation_handle_position(s);
    ASSERT_TRUE(rot);
    // The rotation handle is 28 px above the top edge's middle. It is hit at 8 px away and missed
    // at 9.
    EXPECT_EQ(*rot, (Point{50, -28}));
    EXPECT_EQ(handle_hit_number(handle_at(s, {50, -20})), 1);
    EXPECT_EQ(handle_hit_number(handle_at(s, {50, -19})), 255);  // exactly 9 away
    // (101, 51) is near the corner (100, 50), so the anchor is the opposite corner and press_frame
    // is the box at the press.
    auto hit = handle_at(s, {101, 51});
    ASSERT_TRUE(std::holds_alternative<gesture::Resize>(hit));
    EXPECT_EQ(std::get<gesture::Resize>(hit).anchor, (Point{0, 0}));
    EXPECT_EQ(std::get<gesture::Resize>(hit).corner, (Point{100, 50}));
    EXPECT_EQ(std::get<gesture::Resize>(hit).press_frame, (Box{0, 0, 100, 50}));

    // Turned by 30 degrees: corners on the turned box.
    s.objects[0].rotation = std::numbers::pi / 6;
    auto corners = rotated_rect_corners({0, 0, 100, 50}, std::numbers::pi / 6);
    EXPECT_TRUE(std::holds_alternative<gesture::Resize>(handle_at(s, corners[1])));
    // Once turned, the old corner (100, 0) is no longer a handle.
    EXPECT_EQ(handle_hit_number(handle_at(s, {100, 0})), 255);

    // Blur regions alone have no rotation handle.
    s.selected_ids = {2};
    EXPECT_FALSE(rotation_handle_position(s));

    // A single line: its ends, then its bend handle, then the corners of its visual box.
    s.selected_ids = {3};
    // Endpoint.index is the line's position in `objects`, 2, not its id 3.
    auto end = handle_at(s, {99, 201});
    ASSERT_TRUE(std::holds_alternative<gesture::Endpoint>(end));
    EXPECT_EQ(std::get<gesture::Endpoint>(end).index, 2u);
    EXPECT_FALSE(std::get<gesture::Endpoint>(end).at_start);
    EXPECT_TRUE(std::get<gesture::Endpoint>(handle_at(s, {0, 200})).at_start);
    // The bend handle sits at the midpoint (50, 200). (20, 200) lies on the line but on no handle.
    EXPECT_EQ(handle_hit_number(handle_at(s, {50, 204})), 6);
    EXPECT_EQ(handle_hit_number(handle_at(s, {20, 200})), 255);

    s.ui_scale = 2;
    // At ui_scale 2 the handle reach grows, so 17 px from the midpoint still hits.
    EXPECT_EQ(handle_hit_number(handle_at(s, {50, 217})), 6);
}

TEST(BendHandlePosition, CandidatesByTool) {
    EditorState s;
    s.objects = {line(1, {0, 0}, {100, 0}), line(2, {0, 50}, {100, 50})};
    arrow_of(s.objects[1]).bend = {0, 0.25};
    s.tool = Tool::Arrow;
    // With the Arrow tool, a handle is offered only for bend_target, and its index is the position
    // in `objects`.
    EXPECT_FALSE(bend_handle_position(s));
    s.bend_target = 2;
    auto h = bend_handle_position(s);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->index, 1u);
    EXPECT_EQ(h->point, (Point{50, 75}));
    // A live gesture hides the handle, and so does an elbow line.
    s.gesture = Gesture{};
    EXPECT_FALSE(bend_handle_position(s));
    s.gesture.reset();
    arrow_of(s.objects[1]).elbow = true;
    EXPECT_FALSE(bend_handle_position(s));
    // With the Select tool, the selected straight line offers its midpoint.
    s.tool = Tool::Select;
    s.selected_ids = {1};
    EXPECT_EQ(bend_handle_position(s)->point, (Point{50, 0}));
}

}  // namespace hit_test_test
}  // namespace qv
