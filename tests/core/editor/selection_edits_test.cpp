/*
 * Checks each selection edit on small hand-built scenes: the edit is called on an EditorState,
 * then the objects and the undo stack are read back. An edit that changes something pushes one
 * undo step, and one that changes nothing pushes none, so many tests count `undo` after repeating
 * an edit. `apply_undo` is used to show that a step takes the scene back.
 */
#include "core/editor/selection_edits.h"

#include <gtest/gtest.h>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/undo_history.h"
#include "core/support/scene_builders.h"

namespace qv {
namespace selection_edits_test {

using namespace qv::model_test;

// Ids in drawing order, so the reorder tests can compare stacking as a plain list.
std::vector<std::uint64_t> ids_of(const EditorState& s) {
    std::vector<std::uint64_t> ids;
    for (const auto& o : s.objects) ids.push_back(o.id);
    return ids;
}

TEST(MoveSelection, ArrowKeysMoveAsOneStep) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 10, 10), rect(2, 50, 50, 60, 60)};
    move_selection(s, 10, 0);
    EXPECT_TRUE(s.undo.empty());  // nothing selected
    s.selected_ids = {2};
    move_selection(s, 10, 0);
    EXPECT_EQ(object_bounds(s.objects[1]), (Box{60, 50, 70, 60}));
    EXPECT_EQ(object_bounds(s.objects[0]), (Box{0, 0, 10, 10}));
    EXPECT_EQ(s.undo.size(), 1u);
    // Offsets that are not finite are refused: the stack stays at the one step from the real move.
    move_selection(s, NAN, 1);
    move_selection(s, 1, INFINITY);
    EXPECT_EQ(s.undo.size(), 1u);
}

// The line's start is on selected rectangle 2 and its end on unselected rectangle 1, so one
// attachment stays and the other is dropped.
TEST(MoveSelection, AttachmentsToUnselectedTargetsDetachInPlace) {
    EditorState s;
    s.objects = {rect(1, 100, 0, 200, 100, 4), rect(2, 300, 0, 400, 100, 4), line(3, {0, 50}, {90, 50}, true, 4)};
    arrow_of(s.objects[2]).start = EndAttachment{2, 1, 0};
    arrow_of(s.objects[2]).end = EndAttachment{1, -1, 0};
    auto ends = *arrow_endpoints(s.objects[2], s.objects);
    s.selected_ids = {3, 2};
    move_selection(s, 0, 10);
    const Arrow& a = arrow_of(s.objects[2]);
    EXPECT_FALSE(a.end);  // target 1 stays behind
    ASSERT_TRUE(a.start);
    // The dropped end is first set to where its attachment put it, then moves with the line, so it
    // ends up 10 below the old end point.
    EXPECT_NEAR(a.to.x, ends.to.x, 1e-9);
    EXPECT_NEAR(a.to.y, ends.to.y + 10, 1e-9);
    // Both targets selected: both attachments stay.
    s.selected_ids = {1, 2, 3};
    // The earlier move dropped this attachment, so it is set again before checking that both stay.
    arrow_of(s.objects[2]).end = EndAttachment{1, -1, 0};
    move_selection(s, 5, 5);
    EXPECT_TRUE(arrow_of(s.objects[2]).start);
    EXPECT_TRUE(arrow_of(s.objects[2]).end);
}

TEST(ReorderSelection, PageUpSkipsObjectsElsewhere) {
    EditorState s;
    // Rectangle 2 lies far from rectangle 1 and 3 and 4 overlap it, so one Page Up lifts 1 past 2
    // and over 3, giving 2, 3, 1, 4.
    s.objects = {rect(1, 0, 0, 10, 10), rect(2, 500, 500, 510, 510), rect(3, 5, 5, 20, 20), rect(4, 0, 0, 30, 30)};
    s.selected_ids = {1};
    reorder_selection(s, true, false);
    EXPECT_EQ(ids_of(s), (std::vector<std::uint64_t>{2, 3, 1, 4}));
    EXPECT_EQ(s.undo.size(), 1u);
    reorder_selection(s, true, false);
    EXPECT_EQ(ids_of(s), (std::vector<std::uint64_t>{2, 3, 4, 1}));
    // Nothing is above 1 now, so no step is recorded, and likewise for going to the top.
    reorder_selection(s, true, false);  // nothing overlapping above
    EXPECT_EQ(s.undo.size(), 2u);
    reorder_selection(s, true, true);  // already on top
    EXPECT_EQ(s.undo.size(), 2u);
    // One Page Down puts 1 back under 4, the only overlapping object below it.
    reorder_selection(s, false, false);
    EXPECT_EQ(ids_of(s), (std::vector<std::uint64_t>{2, 3, 1, 4}));
    apply_undo(s);
    EXPECT_EQ(ids_of(s), (std::vector<std::uint64_t>{2, 3, 4, 1}));
}

TEST(ReorderSelection, ToEndGathersTheSelection) {
    EditorState s;
    for (std::uint64_t id = 1; id <= 6; ++id) s.objects.push_back(rect(id, 0, 0, double(id), double(id)));
    // The selection is listed as 6, 3 but the result keeps the drawing order 3, 6.
    s.selected_ids = {6, 3};
    reorder_selection(s, false, true);
    EXPECT_EQ(ids_of(s), (std::vector<std::uint64_t>{3, 6, 1, 2, 4, 5}));
    reorder_selection(s, true, true);
    EXPECT_EQ(ids_of(s), (std::vector<std::uint64_t>{1, 2, 4, 5, 3, 6}));
    // With everything selected, sending it to the bottom changes no order and records no step.
    s.selected_ids = {1, 2, 3, 4, 5, 6};
    reorder_selection(s, false, true);
    EXPECT_EQ(s.undo.size(), 2u);
}

TEST(ApplyColor, SelectionAndObjectBeingDrawn) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 10, 10), blur(2, 0, 0, 10, 10)};
    s.selected_ids = {1, 2};
    s.current_color = {1, 2, 3};
    apply_color_to_selection(s);
    EXPECT_EQ(s.objects[0].color, (Rgb{1, 2, 3}));
    // The blur keeps the colour it was built with while the rectangle takes the current colour.
    EXPECT_EQ(s.objects[1].color, (Rgb{10, 20, 30}));
    EXPECT_EQ(s.undo.size(), 1u);
    apply_color_to_selection(s);  // already that colour
    EXPECT_EQ(s.undo.size(), 1u);
    // While drawing: the new object takes the colour, no separate step.
    s.gesture = Gesture{.baseline = clone_objects(s.objects), .kind = gesture::Draw{}};
    s.objects.push_back(rect(3, 0, 0, 5, 5));
    s.current_color = {9, 9, 9};
    apply_color_to_selection(s);
    EXPECT_EQ(s.objects[2].color, (Rgb{9, 9, 9}));
    EXPECT_EQ(s.objects[0].color, (Rgb{1, 2, 3}));
    EXPECT_TRUE(s.gesture);
    EXPECT_EQ(s.undo.size(), 1u);
}

TEST(ApplyInk, OnlyLabelledTexts) {
    EditorState s;
    s.objects = {text(1, {0, 0}, {10, 10}, LabelMode{}), text(2, {0, 0}, {10, 10})};
    s.selected_ids = {1, 2};
    // Only text 1 has a label, so text 2's ink stays unset.
    apply_ink_to_selection(s, Rgb{1, 1, 1});
    EXPECT_EQ(std::get<Text>(s.objects[0].kind).ink, (Rgb{1, 1, 1}));
    EXPECT_FALSE(std::get<Text>(s.objects[1].kind).ink);
    // A null ink clears it, and that is a second step.
    apply_ink_to_selection(s, std::nullopt);
    EXPECT_FALSE(std::get<Text>(s.objects[0].kind).ink);
    EXPECT_EQ(s.undo.size(), 2u);
}

TEST(SetTextSizes, AllOrNothing) {
    EditorState s;
    s.objects = {text(1, {0, 0}, {100, 24}, std::nullopt, 20), rect(2, 0, 0, 1, 1),
                 text(3, {0, 0}, {0, 24}, LabelMode{LabelKind::Fit}, 20, " ")};
    // Each batch holds one change that is refused, so the valid change to text 1 beside it is not
    // applied either.
    std::vector<TextSizeChange> bad_size{{1, 40, {200, 48}}, {3, 7.5, {0, 10}}};
    set_text_sizes(s, bad_size);
    std::vector<TextSizeChange> bad_kind{{1, 40, {200, 48}}, {2, 40, {1, 1}}};
    set_text_sizes(s, bad_kind);
    std::vector<TextSizeChange> bad_extent{{1, 40, {-1, 48}}};
    set_text_sizes(s, bad_extent);
    EXPECT_TRUE(s.undo.empty());
    EXPECT_EQ(std::get<Text>(s.objects[0].kind).size, 20);

    std::vector<TextSizeChange> good{{1, 40, {200, 48}}, {3, 40, {0, 10}}};
    // Both changes are valid, so they are applied together as one step.
    set_text_sizes(s, good);
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_EQ(std::get<Text>(s.objects[0].kind).size, 40);
    EXPECT_EQ(std::get<Text>(s.objects[0].kind).extent.width, 200);
    // A blank text box keeps a visible extent.
    const Text& blank = std::get<Text>(s.objects[2].kind);
    // Text 3 is blank, so its extent comes out at 40 by 48 rather than the 0 by 10 asked for.
    EXPECT_EQ(blank.extent.width, 40);
    EXPECT_EQ(blank.extent.height, 48);
}

TEST(DeleteSelection, OneStepAndDetaches) {
    EditorState s;
    s.objects = {rect(1, 100, 0, 200, 100), line(2, {0, 50}, {90, 50})};
    arrow_of(s.objects[1]).end = EndAttachment{1, -1, 0};
    // Nothing is selected, so nothing is deleted and no step is recorded.
    delete_selection(s);
    EXPECT_TRUE(s.undo.empty());
    s.selected_ids = {1};
    delete_selection(s);
    EXPECT_TRUE(s.selected_ids.empty());
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_FALSE(arrow_of(s.objects[0]).end);
    // The detached end stays where the attachment had put it, just left of the rectangle's edge at
    // 100.
    EXPECT_EQ(arrow_of(s.objects[0]).to, (Point{97, 50}));
    apply_undo(s);
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_TRUE(arrow_of(s.objects[1]).end);
}

TEST(SelectedClones, CopiesWithEndsSettled) {
    EditorState s;
    s.objects = {rect(1, 100, 0, 200, 100), line(2, {0, 50}, {90, 50}), rect(3, 0, 0, 1, 1)};
    arrow_of(s.objects[1]).end = EndAttachment{1, -1, 0};
    s.selected_ids = {3, 2};
    // Copies come in drawing order, 2 then 3, not the order of the selection list.
    const std::vector<SceneObject> copies = selected_clones(s);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].id, 2u);
    EXPECT_FALSE(arrow_of(copies[0]).end);
    EXPECT_EQ(arrow_of(copies[0]).to, (Point{97, 50}));
    EXPECT_TRUE(arrow_of(s.objects[1]).end);  // the scene keeps its attachment
    EXPECT_EQ(copies[1].id, 3u);
    s.selected_ids.clear();
    EXPECT_TRUE(selected_clones(s).empty());
}

TEST(FitObjectToBox, ByKind) {
    SceneObject r = rect(1, 0, 0, 10, 10);
    // The target box is given with x0 past x1, and it is read as spanning 0 to 20.
    fit_object_to_box(r, {0, 0, 10, 10}, {20, 0, 0, 10});  // given right to left
    EXPECT_EQ(object_bounds(r), (Box{0, 0, 20, 10}));
    SceneObject thin = rect(1, 5, 0, 5.0005, 10);
    // The rectangle is too thin to scale across, so it is moved to 100 and keeps its width, while
    // its height is scaled to 20.
    fit_object_to_box(thin, {5, 0, 5.0005, 10}, {100, 0, 300, 20});
    EXPECT_NEAR(std::get<Rectangle>(thin.kind).x0, 100, 1e-12);
    EXPECT_NEAR(std::get<Rectangle>(thin.kind).x1, 100.0005, 1e-9);  // only shifted
    EXPECT_EQ(std::get<Rectangle>(thin.kind).y1, 20);

    SceneObject plain = text(1, {0, 0}, {50, 20}, std::nullopt, 20);
    // The height doubles from 20 to 40, so the size doubles to 40 and the extent width from 50 to
    // 100.
    fit_object_to_box(plain, {0, 0, 50, 20}, {0, 0, 50, 40});
    EXPECT_EQ(std::get<Text>(plain.kind).size, 40);
    EXPECT_EQ(std::get<Text>(plain.kind).extent.width, 100);
    // Only the width changes, so the text is moved to 10 and its size stays at 40.
    fit_object_to_box(plain, {0, 0, 50, 20}, {10, 0, 110, 20});
    EXPECT_EQ(std::get<Text>(plain.kind).size, 40);
    EXPECT_EQ(std::get<Text>(plain.kind).at, (Point{10, 0}));
    // Scaling the height twenty times would give more than 300, but the size comes out at 300.
    fit_object_to_box(plain, {0, 0, 50, 20}, {0, 0, 50, 400});
    EXPECT_EQ(std::get<Text>(plain.kind).size, 300);

    SceneObject wrap = text(1, {10, 10}, {100, 30}, LabelMode{LabelKind::Wrap, 60}, 20);  // box (2, 5, 78, 45)
    // The box grows by 100 across, so the wrap width grows from 60 to 160 while the position and
    // size stay.
    fit_object_to_box(wrap, {2, 5, 78, 45}, {2, 5, 178, 45});
    EXPECT_EQ(std::get<Text>(wrap.kind).label->wrap_width, 160);
    EXPECT_EQ(std::get<Text>(wrap.kind).at, (Point{10, 10}));
    EXPECT_EQ(std::get<Text>(wrap.kind).size, 20);

    SceneObject s = stroke(1, {{0, 0}, {10, 10}}, {2});
    fit_object_to_box(s, {0, 0, 10, 10}, {0, 0, 20, 20});
    // The stroke's points are scaled, and its widths are kept.
    EXPECT_EQ(std::get<Stroke>(s.kind).points[1], (Point{20, 20}));
    EXPECT_EQ(std::get<Stroke>(s.kind).widths, (std::vector<double>{2}));

    // Results that overflow leave the object alone.
    SceneObject far = line(1, {0, 0}, {10, 10});
    fit_object_to_box(far, {0, 0, 10, 10}, {-1e308, 0, 1e308, 10});
    EXPECT_EQ(arrow_of(far).to, (Point{10, 10}));
}

TEST(ObjectsInsideRect, WhollyInsideAndNotSelected) {
    EditorState s;
    // Rectangle 2 reaches 100.5 and so is not wholly inside the box.
    s.objects = {rect(1, 10, 10, 100, 100), rect(2, 10, 10, 100.5, 100), rect(3, 20, 20, 30, 30)};
    EXPECT_EQ(objects_inside_rect(s, {10, 10, 100, 100}), (std::vector<std::uint64_t>{1, 3}));
    s.selected_ids = {3};
    // Objects already selected are left out of the result.
    EXPECT_EQ(objects_inside_rect(s, {10, 10, 100, 100}), (std::vector<std::uint64_t>{1}));
}

}  // namespace selection_edits_test
}  // namespace qv
