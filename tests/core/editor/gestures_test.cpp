/*
 * Drives an EditorState through press, move and release with begin_gesture, continue_gesture,
 * finish_gesture and cancel_gesture, then checks the objects, selection, undo stack and
 * bend_target that result. Each test builds a scene with the model_test builders and sets the tool
 * and selection first. It then uses drag or makes the calls one at a time. Between begin and
 * finish or cancel the live gesture sits in s.gesture. In these tests a finished gesture clears it
 * and records exactly one undo step when objects changed, and none for a plain click or a
 * selection change. The last test checks the snapping and bend helpers on their own.
 */
#include "core/editor/gestures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/hit_test.h"
#include "core/editor/undo_history.h"
#include "core/support/scene_builders.h"

namespace qv {
namespace gestures_test {

using namespace qv::model_test;

// Modifier flags for a press; drag passes them to begin_gesture in the order shift, alt, ctrl.
struct Mods {
    bool shift = false, alt = false, ctrl = false;
};

// Press at `from`, move to `to` (in a few steps), release.
void drag(EditorState& s, Point from, Point to, Mods m = {}, int steps = 3) {
    // The modifiers are fixed at the press; moves only pass positions.
    begin_gesture(s, m.shift, m.alt, m.ctrl, from.x, from.y);
    for (int i = 1; i <= steps; ++i) {
        // Step i of n lands i/n of the way, so the last move is exactly `to`. With steps 0 the
        // loop is skipped and the release comes at the press point.
        Point p = from + (to - from) * (double(i) / steps);
        continue_gesture(s, p.x, p.y);
    }
    finish_gesture(s);
}

// Every case presses at (100, 100). Rectangle to (40, 70) spans 60 by 30. Shift squares it to the
// larger side, giving (40, 40, 100, 100). Alt mirrors the drag about the press, giving (40, 70,
// 160, 130). A plain ellipse to (103, 104) is a circle about the press with radius hypot(3, 4) =
// 5. With Alt it uses the two offsets 3 and 4 as half-extents instead.
TEST(DrawGesture, RectangleBoxesWithModifiers) {
    struct Case {
        Tool tool;
        Mods mods;
        Point to;
        Box expected;
    } cases[] = {
        {Tool::Rectangle, {}, {40, 70}, {40, 70, 100, 100}},
        {Tool::Rectangle, {.shift = true}, {40, 70}, {40, 40, 100, 100}},
        {Tool::Rectangle, {.alt = true}, {40, 70}, {40, 70, 160, 130}},
        {Tool::Blur, {.shift = true, .alt = true}, {90, 95}, {90, 90, 110, 110}},
        {Tool::Ellipse, {}, {103, 104}, {95, 95, 105, 105}},
        {Tool::Ellipse, {.alt = true}, {103, 104}, {97, 96, 103, 104}},
        {Tool::Ellipse, {.shift = true}, {103, 104}, {95, 95, 105, 105}},
    };
    // A fresh state per case, so the first issued id is 1 and the undo stack starts empty.
    for (const auto& c : cases) {
        EditorState s;
        s.tool = c.tool;
        s.current_color = {1, 2, 3};
        drag(s, {100, 100}, c.to, c.mods);
        ASSERT_EQ(s.objects.size(), 1u);
        // Streams the tool number so a failure shows which case broke.
        EXPECT_EQ(object_bounds(s.objects[0]), c.expected) << int(c.tool);
        EXPECT_EQ(s.objects[0].id, 1u);
        EXPECT_EQ(s.objects[0].color, (Rgb{1, 2, 3}));
        EXPECT_EQ(s.undo.size(), 1u);
        EXPECT_FALSE(s.gesture);
    }
}

// A press with no move adds no object and no undo step, yet last_id has still advanced. The next
// drawing therefore gets id 2.
TEST(DrawGesture, ClicksLeaveNothing) {
    EditorState s;
    s.tool = Tool::Rectangle;
    s.selected_ids = {};
    drag(s, {10, 10}, {10, 10});
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.undo.empty());
    EXPECT_EQ(s.last_id, 1u);  // the issued id is not reused
    drag(s, {10, 10}, {11, 11});
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.objects[0].id, 2u);
    EXPECT_EQ(s.undo.size(), 1u);
}

// (10, 9) has length sqrt(181) at about 42 degrees. Shift snaps it to 45 degrees and keeps the
// length.
TEST(DrawGesture, ShiftSnapsLinesAndSquaresAtOnce) {
    EditorState s;
    s.tool = Tool::Line;
    drag(s, {0, 0}, {10, 9}, {.shift = true});
    double r = std::sqrt(181.0);
    EXPECT_NEAR(arrow_of(s.objects[0]).to.x, r * std::cos(std::numbers::pi / 4), 1e-12);
    EXPECT_NEAR(arrow_of(s.objects[0]).to.y, r * std::sin(std::numbers::pi / 4), 1e-12);
    // The Line tool draws without a head, and releasing makes the new line the bend target.
    EXPECT_FALSE(arrow_of(s.objects[0]).head);
    EXPECT_EQ(s.bend_target, s.objects[0].id);

    // Pressing Shift in the middle of a rectangle drag squares it without a move.
    EditorState t;
    t.tool = Tool::Rectangle;
    begin_gesture(t, false, false, false, 0, 0);
    continue_gesture(t, 30, 10);
    EXPECT_EQ(object_bounds(t.objects[0]), (Box{0, 0, 30, 10}));
    // Shift is flipped on the live gesture and the last point is replayed from gesture->latest.
    // The 30 by 10 box becomes 30 by 30 with no pointer movement.
    t.gesture->shift = true;
    continue_gesture(t, t.gesture->latest.x, t.gesture->latest.y);
    EXPECT_EQ(object_bounds(t.objects[0]), (Box{0, 0, 30, 30}));
}

// In this trace only points at least 1 px from the last kept point are added. (0.5, 0), (1.5, 0.5)
// and (3, 0.9) all lie closer, so three points remain. There is one width per segment, each taken
// from current_width.
TEST(DrawGesture, PenStrokesGrowByWholePixels) {
    EditorState s;
    s.tool = Tool::Pen;
    s.current_width = 5;
    begin_gesture(s, false, false, false, 0, 0);
    for (Point p : {Point{0.5, 0}, Point{1, 0}, Point{1.5, 0.5}, Point{3, 0}, Point{3, 0.9}})
        continue_gesture(s, p.x, p.y);
    finish_gesture(s);
    const Stroke& st = std::get<Stroke>(s.objects[0].kind);
    EXPECT_EQ(st.points, (std::vector<Point>{{0, 0}, {1, 0}, {3, 0}}));
    EXPECT_EQ(st.widths, (std::vector<double>{5, 5}));
    EXPECT_FALSE(st.highlight);

    // Shift makes a straight segment without widths.
    EditorState h;
    h.tool = Tool::Highlighter;
    // With Shift the highlighter stroke is a single straight segment. (50, 3) is nearer
    // horizontal, so it snaps to y = 0 and keeps no per-segment widths.
    drag(h, {0, 0}, {50, 3}, {.shift = true});
    const Stroke& hs = std::get<Stroke>(h.objects[0].kind);
    EXPECT_TRUE(hs.highlight);
    EXPECT_EQ(hs.points.size(), 2u);
    EXPECT_TRUE(hs.widths.empty());
    EXPECT_NEAR(hs.points[1].y, 0, 1e-12);
}

// With Ctrl, each end attaches to the object under it. The press is on rectangle 1. The release at
// (380, 60) lies 30 right of and 10 below the ellipse's centre (350, 50), matching u 30 and v 10.
TEST(DrawGesture, CtrlAttachesLineEnds) {
    EditorState s;
    s.objects = {rect(1, 100, 0, 200, 100), ellipse(2, 300, 0, 400, 100)};
    s.last_id = 2;
    s.tool = Tool::Arrow;
    drag(s, {150, 50}, {380, 60}, {.ctrl = true});
    const Arrow& a = arrow_of(s.objects[2]);
    ASSERT_TRUE(a.start && a.end);
    EXPECT_EQ(a.start->target, 1u);
    EXPECT_EQ(a.start->u, 1.0);  // the press at the box centre
    EXPECT_EQ(a.end->target, 2u);
    EXPECT_EQ(a.end->u, 30);
    EXPECT_EQ(a.end->v, 10);
    // With Shift nothing attaches.
    drag(s, {150, 50}, {380, 60}, {.shift = true, .ctrl = true});
    // The second drag appends its arrow as object 3.
    EXPECT_FALSE(arrow_of(s.objects[3]).start);
}

// The Fit text box spans (-8, -5, 108, 25), so its right side handle is 12 px out at (120, 10).
// Pressing it with the Select tool appends the connector at once and clears the selection. The run
// with Alt leaves the end unattached even though the release lands on rectangle 2.
TEST(DrawGesture, ConnectorFromATextBoxSideHandle) {
    for (bool alt : {false, true}) {
        EditorState s;
        s.tool = Tool::Select;
        s.objects = {text(1, {0, 0}, {100, 20}, LabelMode{LabelKind::Fit}, 20),  // box (-8, -5, 108, 25)
                     rect(2, 300, 0, 400, 100)};
        s.last_id = 2;
        s.selected_ids = {1};
        begin_gesture(s, false, alt, false, 120, 10);  // right side handle
        ASSERT_TRUE(s.gesture);
        ASSERT_EQ(s.objects.size(), 3u);
        EXPECT_TRUE(s.selected_ids.empty());
        continue_gesture(s, 250, 40);
        continue_gesture(s, 301, 50);  // on the rectangle's left edge
        finish_gesture(s);
        const Arrow& c = arrow_of(s.objects[2]);
        EXPECT_TRUE(c.elbow && c.head);
        EXPECT_EQ(c.start->target, 1u);
        // The connector takes its colour from the text box it starts on.
        EXPECT_EQ(s.objects[2].color, s.objects[0].color);
        if (alt) {
            EXPECT_FALSE(c.end);
        } else {
            ASSERT_TRUE(c.end);
            EXPECT_EQ(c.end->target, 2u);
        }
        EXPECT_EQ(s.bend_target, 3u);
        EXPECT_EQ(s.undo.size(), 1u);
    }
}

// steps = 0 presses and releases at (0, 50) on rectangle 1's left edge. The selection keeps its
// order {2, 1}, and nothing is recorded.
TEST(SelectGesture, PressWithoutMoveRecordsNothing) {
    EditorState s;
    s.tool = Tool::Select;
    s.objects = {rect(1, 0, 0, 100, 100), rect(2, 200, 0, 300, 100)};
    s.selected_ids = {2, 1};
    drag(s, {0, 50}, {0, 50}, {}, 0);
    EXPECT_TRUE(s.undo.empty());
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{2, 1}));
    // A press on an unselected object selects it alone; a drag moves it.
    s.selected_ids = {2};
    // Rectangle 1 is not selected, so the press selects it alone. The 10, 10 drag then moves it.
    drag(s, {0, 50}, {10, 60});
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(object_bounds(s.objects[0]), (Box{10, 10, 110, 110}));
    EXPECT_EQ(s.undo.size(), 1u);
}

// A Shift press on selected object 2 drops it from the selection. The drag then moves only object
// 1, by 20 down.
TEST(SelectGesture, ShiftClickTogglesAndMovesTheRest) {
    EditorState s;
    s.tool = Tool::Select;
    s.objects = {rect(1, 0, 0, 100, 100), rect(2, 200, 0, 300, 100)};
    s.selected_ids = {1, 2};
    drag(s, {200, 50}, {200, 70}, {.shift = true});
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(object_bounds(s.objects[0]), (Box{0, 20, 100, 120}));
    EXPECT_EQ(object_bounds(s.objects[1]), (Box{200, 0, 300, 100}));
    // A Ctrl press on object 2 adds it back; the cancel clears the gesture this leaves open.
    begin_gesture(s, false, false, true, 200, 50);
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{1, 2}));
    cancel_gesture(s);
}

// The marquee (0, 0)-(100, 100) selects only objects wholly inside: 1 and 3. Object 2 reaches to
// 200, so it is left out. Dragging the other way gives the same result.
TEST(SelectGesture, MarqueeEitherWay) {
    for (bool reversed : {false, true}) {
        EditorState s;
        s.tool = Tool::Select;
        s.objects = {rect(1, 10, 10, 50, 50), rect(2, 60, 60, 200, 200), rect(3, 70, 70, 90, 90)};
        Point a{0, 0}, b{100, 100};
        if (reversed) std::swap(a, b);
        drag(s, a, b);
        EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{1, 3}));
        EXPECT_TRUE(s.undo.empty());
        // Shift keeps the selection and adds to it.
        drag(s, {55, 55}, {205, 205}, {.shift = true});
        // The Shift marquee appends the new hit after the existing selection. A plain marquee over
        // empty space then clears it.
        EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{1, 3, 2}));
        drag(s, {500, 500}, {600, 600});
        EXPECT_TRUE(s.selected_ids.empty());
    }
}

// The rectangle's centre is (50, 50). The moves pass three quarter turns clockwise, then go from
// (-50, 50) to (-50, 40). That adds atan(10/100), written here as atan2(-10, -100) + pi. The
// result stays in [0, 2pi), and the box is untouched because only `rotation` changes.
TEST(RotateGesture, RectanglesKeepTheirTurnLinesMoveTheirPoints) {
    EditorState s;
    s.tool = Tool::Select;
    s.objects = {rect(1, 0, 0, 100, 100), line(2, {200, 0}, {300, 0})};
    s.selected_ids = {1};
    // The rotation handle sits 28 px above the top edge's middle; turn three quarters clockwise and a bit.
    begin_gesture(s, false, false, false, 50, -28);
    ASSERT_TRUE(std::holds_alternative<gesture::Rotate>(s.gesture->kind));
    continue_gesture(s, 150, 50);  // a quarter
    continue_gesture(s, 50, 150);  // half
    continue_gesture(s, -50, 50);  // three quarters
    continue_gesture(s, -50, 40);  // and a bit further
    finish_gesture(s);
    double r = s.objects[0].rotation;
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 2 * std::numbers::pi);
    EXPECT_NEAR(r, 1.5 * std::numbers::pi + std::atan2(-10.0, -100.0) + std::numbers::pi, 1e-9);
    EXPECT_EQ(object_bounds(s.objects[0]), (Box{0, 0, 100, 100}));
    EXPECT_EQ(s.undo.size(), 1u);

    s.selected_ids = {2};
    // A selected line turns about its midpoint (250, 0). The quarter turn moves its start from
    // (200, 0) to (250, -50), and `rotation` stays 0.
    begin_rotate_gesture(s, 250, -28);
    ASSERT_TRUE(s.gesture);
    continue_gesture(s, 278, 0);  // a quarter turn about (250, 0)
    finish_gesture(s);
    EXPECT_EQ(s.objects[1].rotation, 0);
    EXPECT_NEAR(arrow_of(s.objects[1]).from.x, 250, 1e-9);
    EXPECT_NEAR(arrow_of(s.objects[1]).from.y, -50, 1e-9);
}

// Pressing the bottom-right corner anchors the opposite corner (0, 0). A later drag past the
// anchor only reorders the box.
TEST(ResizeGesture, CornerDrag) {
    EditorState s;
    s.tool = Tool::Select;
    s.objects = {rect(1, 0, 0, 100, 100), rect(2, 50, 50, 60, 60)};
    s.selected_ids = {1};
    drag(s, {100, 100}, {200, 150});
    EXPECT_EQ(object_bounds(s.objects[0]), (Box{0, 0, 200, 150}));
    // Dragging past the anchor flips nothing but the order.
    drag(s, {200, 150}, {-50, -20});
    EXPECT_EQ(object_bounds(s.objects[0]), (Box{-50, -20, 0, 0}));
    EXPECT_EQ(s.undo.size(), 2u);
    // A turned object scales uniformly along the handle's diagonal.
    s.objects[0] = rect(1, 0, 0, 100, 100);
    s.objects[0].rotation = 0.5;
    auto corners = rotated_rect_corners({0, 0, 100, 100}, 0.5);
    Point far = corners[0] + (corners[2] - corners[0]) * 2.0;
    drag(s, corners[2], far);
    Box b = object_bounds(s.objects[0]);
    EXPECT_NEAR(b.x1 - b.x0, 200, 1e-9);
    EXPECT_NEAR(b.y1 - b.y0, 200, 1e-9);
}

// The Ctrl drag of the end (100, 50) attaches it to rectangle 1 and stores the release point as
// `to`. The Shift drag of the start leaves it unattached.
TEST(EndpointAndBendGestures, DragEndsAndBend) {
    EditorState s;
    s.tool = Tool::Select;
    s.objects = {rect(1, 200, 0, 300, 100), line(2, {0, 50}, {100, 50})};
    s.selected_ids = {2};
    drag(s, {100, 50}, {250, 60}, {.ctrl = true});
    const Arrow& a = arrow_of(s.objects[1]);
    ASSERT_TRUE(a.end);
    EXPECT_EQ(a.end->target, 1u);
    EXPECT_EQ(a.to, (Point{250, 60}));
    drag(s, {0, 50}, {10, 45}, {.shift = true});
    EXPECT_FALSE(arrow_of(s.objects[1]).start);

    // The bend handle sits on the midpoint of the resolved ends.
    s.objects = {line(3, {0, 0}, {100, 0})};
    s.selected_ids = {3};
    drag(s, {50, 0}, {50, 30});
    EXPECT_NEAR(arrow_of(s.objects[0]).bend.across, 0.3, 1e-12);
    EXPECT_NEAR(arrow_of(s.objects[0]).bend.along, 0, 1e-12);
    // Back to within 8 px of the straight line: straight again.
    drag(s, {50, 30}, {50, 7.9});
    EXPECT_EQ(arrow_of(s.objects[0]).bend.across, 0);
    EXPECT_EQ(s.undo.size(), 4u);
}

// After drawing with the Line tool, a press 5 px from the new line's midpoint starts a Bend rather
// than a new line. A drag to 20 px then gives across 0.2.
TEST(BendGesture, LineToolOffersTheJustDrawnLinesHandle) {
    EditorState s;
    s.tool = Tool::Line;
    drag(s, {0, 0}, {100, 0});
    ASSERT_EQ(s.bend_target, 1u);
    begin_gesture(s, false, false, false, 50, 5);
    ASSERT_TRUE(std::holds_alternative<gesture::Bend>(s.gesture->kind));
    EXPECT_EQ(s.bend_target, 1u);
    continue_gesture(s, 50, 20);
    finish_gesture(s);
    EXPECT_EQ(s.objects.size(), 1u);
    EXPECT_NEAR(arrow_of(s.objects[0]).bend.across, 0.2, 1e-12);
    // A press elsewhere draws a new line and clears the target until its release.
    begin_gesture(s, false, false, false, 300, 300);
    EXPECT_FALSE(s.bend_target);
    cancel_gesture(s);
}

// The press on stroke 1 cuts it at once, turning three objects into four, and clears the
// selection. Passing over the line only marks it; it goes at release. One undo step puts back the
// cloned scene exactly.
TEST(EraseGesture, PressWithoutMoveErases) {
    EditorState s;
    s.tool = Tool::Eraser;
    s.objects = {stroke(1, {{0, 0}, {100, 0}}), line(2, {0, 50}, {100, 50}), rect(3, 200, 200, 300, 300)};
    s.last_id = 3;
    s.selected_ids = {3};
    auto before = clone_objects(s.objects);
    begin_gesture(s, false, false, false, 50, 0);
    EXPECT_EQ(s.objects.size(), 4u);  // cut at once
    EXPECT_TRUE(s.selected_ids.empty());
    continue_gesture(s, 50, 50);  // over the line: marked only
    EXPECT_EQ(s.objects.size(), 4u);
    finish_gesture(s);
    EXPECT_EQ(s.objects.size(), 3u);
    EXPECT_EQ(s.undo.size(), 1u);
    apply_undo(s);
    EXPECT_TRUE(same_objects(s.objects, before));
}

// A press on a text box's side handle draws a connector whatever the tool; with the eraser
// current it must not also rub out the strokes under the handle.
TEST(EraseGesture, SideHandlePressOnlyDrawsAConnector) {
    // The press on the selected text box's right handle starts a Draw gesture even with the Eraser
    // tool. The stroke under the handle keeps its two points and its id, and the connector takes
    // id 3.
    EditorState s;
    s.tool = Tool::Eraser;
    s.objects = {text(1, {0, 0}, {100, 20}, LabelMode{LabelKind::Fit}, 20),  // right handle (120, 10)
                 stroke(2, {{120, -50}, {120, 50}})};
    s.last_id = 2;
    s.selected_ids = {1};  // a pasted text box stays selected whatever the tool
    begin_gesture(s, false, false, false, 120, 10);
    ASSERT_TRUE(s.gesture);
    EXPECT_TRUE(std::holds_alternative<gesture::Draw>(s.gesture->kind));
    ASSERT_EQ(s.objects.size(), 3u);
    EXPECT_EQ(std::get<Stroke>(s.objects[1].kind).points.size(), 2u);
    EXPECT_EQ(s.objects[1].id, 2u);
    EXPECT_EQ(s.last_id, 3u);
    EXPECT_TRUE(arrow_of(s.objects[2]).elbow);
    cancel_gesture(s);
}

TEST(Gestures, CancelRestoresTheBaselineExactly) {
    EditorState s;
    s.tool = Tool::Select;
    s.objects = {rect(1, 0, 0, 100, 100), stroke(2, {{0, 200}, {100, 200}}), line(3, {0, 300}, {100, 300})};
    s.last_id = 3;
    auto before = clone_objects(s.objects);
    s.selected_ids = {1, 2, 3};
    begin_gesture(s, false, false, false, 50, 0);
    continue_gesture(s, 80, 33);
    // A new press during a move first cancels it, so the objects match the baseline again.
    begin_gesture(s, false, false, false, 500, 500);  // the next press cancels the move
    EXPECT_TRUE(same_objects(s.objects, before));
    cancel_gesture(s);
    // Each tool presses at (50, 200), on the stroke, and moves once. cancel_gesture reports true
    // for an active gesture and must put the objects back without recording undo.
    for (Tool t : {Tool::Rectangle, Tool::Pen, Tool::Eraser, Tool::Arrow}) {
        s.tool = t;
        begin_gesture(s, false, false, false, 50, 200);
        continue_gesture(s, 60, 0);
        EXPECT_TRUE(cancel_gesture(s));
        EXPECT_TRUE(same_objects(s.objects, before)) << int(t);
    }
    EXPECT_TRUE(s.undo.empty());
    // Text tools make no gesture; non-finite presses nothing at all.
    s.tool = Tool::Text;
    begin_gesture(s, false, false, false, 5, 5);
    EXPECT_FALSE(s.gesture);
    s.tool = Tool::Rectangle;
    begin_gesture(s, false, false, false, NAN, 5);
    EXPECT_FALSE(s.gesture);
}

// Every kind of gesture, driven through several moves: the release records exactly one step
// that undo takes back whole, and a cancel at any point puts the press's objects back exactly.
TEST(Gestures, EachKindIsOneUndoStepAndCancelsExactly) {
    // kind is the variant index that s.gesture->kind must hold right after the press.
    struct Case {
        const char* name;
        Tool tool;
        std::vector<std::uint64_t> selected;
        Point press, release;
        std::size_t kind;  // the gesture's number
    } cases[] = {
        {"draw rectangle", Tool::Rectangle, {}, {300, 300}, {350, 340}, 0},
        {"draw pen", Tool::Pen, {}, {300, 300}, {350, 340}, 0},
        {"draw connector", Tool::Select, {4}, {520, 10}, {610, 60}, 0},
        {"rotate", Tool::Select, {1}, {50, -28}, {150, 25}, 1},
        {"move", Tool::Select, {1}, {0, 25}, {20, 45}, 2},
        {"resize", Tool::Select, {1}, {100, 50}, {160, 90}, 4},
        {"endpoint", Tool::Select, {2}, {100, 200}, {130, 240}, 5},
        {"bend", Tool::Select, {2}, {50, 200}, {50, 240}, 6},
        {"erase", Tool::Eraser, {}, {50, 195}, {50, 305}, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorState start;
        start.objects = {rect(1, 0, 0, 100, 50), line(2, {0, 200}, {100, 200}), stroke(3, {{0, 300}, {100, 300}}),
                         text(4, {400, 0}, {100, 20}, LabelMode{LabelKind::Fit}, 20),  // box (392, -5, 508, 25)
                         rect(5, 600, 0, 700, 100)};
        start.last_id = 5;
        start.tool = c.tool;
        start.selected_ids = c.selected;

        // Cancelling after 0, 1 or 3 moves must restore the start scene and leave undo empty.
        for (int moves : {0, 1, 3}) {
            EditorState s = start;
            begin_gesture(s, false, false, false, c.press.x, c.press.y);
            ASSERT_TRUE(s.gesture);
            EXPECT_EQ(s.gesture->kind.index(), c.kind);
            for (int i = 1; i <= moves; ++i) {
                Point p = c.press + (c.release - c.press) * (double(i) / moves);
                continue_gesture(s, p.x, p.y);
            }
            EXPECT_TRUE(cancel_gesture(s));
            EXPECT_TRUE(same_objects(s.objects, start.objects)) << moves << " moves";
            EXPECT_TRUE(s.undo.empty());
        }

        // A full drag must leave exactly one undo step and a changed scene, and that step must
        // undo to the start scene.
        EditorState s = start;
        drag(s, c.press, c.release);
        EXPECT_FALSE(s.gesture);
        ASSERT_EQ(s.undo.size(), 1u);
        EXPECT_FALSE(same_objects(s.objects, start.objects));
        apply_undo(s);
        EXPECT_TRUE(same_objects(s.objects, start.objects));
    }
}

// When last_id is already at the largest value, no id can be issued, so the drag adds nothing and
// records nothing.
TEST(Gestures, NoNewObjectPastTheLargestId) {
    EditorState s;
    s.tool = Tool::Rectangle;
    s.last_id = std::numeric_limits<std::uint64_t>::max();
    drag(s, {0, 0}, {50, 50});
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.undo.empty());
}

// The snap keeps the length: (10, 9) becomes sqrt(181)/sqrt(2) on each axis, and (-10, 0.1)
// becomes horizontal with length hypot(10, 0.1). For (0, 0)-(100, 0), the point (75, -20) is 25
// along from the midpoint and 20 across, each divided by the length 100. A zero-length line gives
// across 0.
TEST(SupportRoutines, SnapAndBend) {
    Point p = snap_to_45_degrees({0, 0}, {10, 9});
    EXPECT_NEAR(p.x, std::sqrt(181.0) / std::sqrt(2.0), 1e-12);
    p = snap_to_45_degrees({0, 0}, {-10, 0.1});
    EXPECT_NEAR(p.x, -std::hypot(10, 0.1), 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);
    Bend b = bend_from_point({0, 0}, {100, 0}, {75, -20});
    EXPECT_NEAR(b.along, 0.25, 1e-12);
    EXPECT_NEAR(b.across, -0.2, 1e-12);
    EXPECT_EQ(bend_from_point({1, 1}, {1, 1}, {5, 5}).across, 0);
}

}  // namespace gestures_test
}  // namespace qv
