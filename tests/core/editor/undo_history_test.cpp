/*
 * Tests the editor's undo history on EditorState. commit_undo_step diffs a baseline clone against
 * the edited objects and records a step only on a real change. A step keeps just the changed
 * objects, the id orders and any background fills. apply_undo and apply_redo replay steps, clear a
 * pending gesture and drop vanished ids from the selection, and remove_objects_by_id detaches
 * arrow ends from deleted targets. The edit helper follows the call order the code needs: clone,
 * change, then commit. A randomized test checks that undoing every step restores the start and
 * redoing every step restores the end.
 */
#include "core/editor/undo_history.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/document/connectors.h"
#include "core/support/scene_builders.h"

namespace qv {
namespace undo_history_test {

using namespace qv::model_test;

// Keeps list order, so a comparison checks both which objects exist and how they are stacked.
std::vector<std::uint64_t> ids_of(const std::vector<SceneObject>& objects) {
    std::vector<std::uint64_t> ids;
    for (const auto& o : objects) ids.push_back(o.id);
    return ids;
}

// Ids come from issue_object_id, so they run 1..count and last_id ends at count. Rectangle i spans
// x from i to i + 10 and y from 0 to 10, so every object differs. For example, state_with(2) gives
// ids 1 and 2, and the next issued id is 3.
EditorState state_with(std::size_t count) {
    EditorState s;
    for (std::size_t i = 0; i < count; ++i) {
        // The dereference relies on issuing never failing this far below the largest id.
        auto id = *issue_object_id(s);
        s.objects.push_back(rect(id, double(i), 0, double(i) + 10, 10));
    }
    return s;
}

// The baseline must be cloned before the change runs. Committing after it lets the diff see
// exactly what the change did; committing with a later clone would record nothing.
template <class Edit>
void edit(EditorState& s, Edit change) {
    auto baseline = clone_objects(s.objects);
    change(s);
    commit_undo_step(s, std::move(baseline));
}

// A fresh state has issued no id yet and has no gesture or bend target pending.
TEST(EditorState, InitialValues) {
    EditorState s;
    EXPECT_EQ(s.current_width, 3.0);
    EXPECT_EQ(s.current_color, (Rgb{237, 79, 92}));
    EXPECT_EQ(s.ui_scale, 1.0);
    EXPECT_EQ(s.eraser_size, 14.0);
    EXPECT_EQ(s.last_id, 0u);
    EXPECT_EQ(s.tool, Tool::Arrow);
    EXPECT_FALSE(s.gesture);
    EXPECT_FALSE(s.bend_target);
}

// Starting one below the maximum, the first call returns the maximum. The second returns nullopt
// and leaves last_id at the maximum instead of wrapping to zero.
TEST(IssueObjectId, StopsAtTheLargestId) {
    EditorState s;
    s.last_id = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(issue_object_id(s), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(issue_object_id(s), std::nullopt);
    EXPECT_EQ(s.last_id, std::numeric_limits<std::uint64_t>::max());
}

// An undo leaves one redo step. After that, edits that leave the objects equal must neither add an
// undo step nor clear redo.
TEST(CommitUndoStep, NoChangeRecordsNothingAndKeepsRedo) {
    EditorState s = state_with(3);
    edit(s, [](EditorState& st) { std::get<Rectangle>(st.objects[0].kind).x0 = -5; });
    apply_undo(s);
    ASSERT_EQ(s.redo.size(), 1u);
    // Self-assignment leaves the object equal to its baseline, so the commit finds no difference.
    edit(s, [](EditorState& st) { st.objects[1].color = st.objects[1].color; });
    EXPECT_TRUE(s.undo.empty());
    EXPECT_EQ(s.redo.size(), 1u);
    // -0.0 equals 0.0: not a change either.
    edit(s, [](EditorState& st) { std::get<Rectangle>(st.objects[1].kind).y0 = -0.0; });
    EXPECT_TRUE(s.undo.empty());
}

// Only object 42 of 100 changes, so the step holds one old and one new object. It still carries
// orders listing all 100 ids, and it has no background fills.
TEST(CommitUndoStep, MovingOneOfAHundredStoresOnlyThatObject) {
    EditorState s = state_with(100);
    auto before = clone_objects(s.objects);
    edit(s, [](EditorState& st) { std::get<Rectangle>(st.objects[42].kind).x0 += 7; });
    ASSERT_EQ(s.undo.size(), 1u);
    const UndoStep& step = s.undo[0];
    ASSERT_EQ(step.old_objects.size(), 1u);
    ASSERT_EQ(step.new_objects.size(), 1u);
    EXPECT_TRUE(objects_equal(step.old_objects[0], before[42]));
    EXPECT_TRUE(objects_equal(step.new_objects[0], s.objects[42]));
    ASSERT_TRUE(step.orders);
    EXPECT_EQ(step.orders->old_order.size(), 100u);
    EXPECT_FALSE(step.background_fills);
    apply_undo(s);
    EXPECT_TRUE(same_objects(s.objects, before));
}

// Rotating turns ids 1,2,3,4 into 2,3,4,1 without touching any object. The step therefore has no
// objects, only differing old and new orders, and undo restores 1,2,3,4.
TEST(CommitUndoStep, ReorderOnlyStoresOrders) {
    EditorState s = state_with(4);
    auto before = ids_of(s.objects);
    edit(s, [](EditorState& st) { std::rotate(st.objects.begin(), st.objects.begin() + 1, st.objects.end()); });
    ASSERT_EQ(s.undo.size(), 1u);
    EXPECT_TRUE(s.undo[0].old_objects.empty());
    EXPECT_TRUE(s.undo[0].new_objects.empty());
    EXPECT_NE(s.undo[0].orders->old_order, s.undo[0].orders->new_order);
    apply_undo(s);
    EXPECT_EQ(ids_of(s.objects), before);
}

// Deleting ids 2, 4 and 6 stores the three removed objects as old ones and no new ones. The
// selection {4,1,6} loses the deleted ids and keeps {1}.
TEST(CommitUndoStep, DeleteThreeThenUndoAndRedo) {
    EditorState s = state_with(7);
    auto before = clone_objects(s.objects);
    std::vector<std::uint64_t> gone{2, 4, 6};
    s.selected_ids = {4, 1, 6};
    edit(s, [&](EditorState& st) { remove_objects_by_id(st, gone); });
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(s.undo.back().old_objects.size(), 3u);
    EXPECT_TRUE(s.undo.back().new_objects.empty());
    auto after = clone_objects(s.objects);
    apply_undo(s);
    EXPECT_TRUE(same_objects(s.objects, before));
    // Redo returns to the scene after deletion and moves the step back from redo to undo.
    apply_redo(s);
    EXPECT_TRUE(same_objects(s.objects, after));
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_TRUE(s.redo.empty());
}

// Undoing the creation of id 3 removes it and drops it from the selection. last_id stays 3, so the
// next issued id is 4 and id 3 is never reused.
TEST(CommitUndoStep, UndoneCreationKeepsTheLastId) {
    EditorState s = state_with(2);
    edit(s, [](EditorState& st) { st.objects.push_back(rect(*issue_object_id(st), 0, 0, 1, 1)); });
    s.selected_ids = {3, 1};
    apply_undo(s);
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.last_id, 3u);
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(issue_object_id(s), 4u);
}

// Two width edits are undone, which leaves two redo steps. A new color edit then empties redo, so
// the following redo leaves the objects as they are.
TEST(CommitUndoStep, NewStepEmptiesRedo) {
    EditorState s = state_with(1);
    for (int i = 0; i < 2; ++i) edit(s, [](EditorState& st) { st.objects[0].width += 1; });
    apply_undo(s);
    apply_undo(s);
    EXPECT_EQ(s.redo.size(), 2u);
    edit(s, [](EditorState& st) { st.objects[0].color = {1, 1, 1}; });
    EXPECT_TRUE(s.redo.empty());
    auto now = clone_objects(s.objects);
    apply_redo(s);
    EXPECT_TRUE(same_objects(s.objects, now));
}

// The arrow's end is attached to rectangle 1 and its start to ellipse 3. resolved records where
// both ends are drawn before any deletion.
TEST(RemoveObjectsById, DetachedEndsStayWhereDrawnAndUndoReattaches) {
    EditorState s;
    s.last_id = 3;
    s.objects = {rect(1, 100, 0, 200, 100, 4), line(2, {0, 50}, {90, 50}, true, 4), ellipse(3, 300, 0, 400, 100)};
    arrow_of(s.objects[1]).end = EndAttachment{1, -1, 0};
    arrow_of(s.objects[1]).start = EndAttachment{3, -1, 0};
    auto resolved = *arrow_endpoints(s.objects[1], s.objects);
    auto before = clone_objects(s.objects);

    std::vector<std::uint64_t> gone{1};
    // Removing rectangle 1 clears only the end attachment and writes its drawn position into to,
    // so the arrow stays where it was. The start keeps its target, and its stored from stays {0,
    // 50}.
    edit(s, [&](EditorState& st) { remove_objects_by_id(st, gone); });
    ASSERT_EQ(s.objects.size(), 2u);
    const Arrow& a = arrow_of(s.objects[0]);
    EXPECT_FALSE(a.end);
    EXPECT_EQ(a.to, resolved.to);
    ASSERT_TRUE(a.start);  // the other end keeps its target
    EXPECT_EQ(a.from, (Point{0, 50}));
    auto after = *arrow_endpoints(s.objects[0], s.objects);
    EXPECT_EQ(after.to, resolved.to);

    // Undo brings back the rectangle and the end attachment, matching the clone taken beforehand.
    apply_undo(s);
    EXPECT_TRUE(same_objects(s.objects, before));
}

// For an elbow connector, deleting both targets writes the ends of the computed route into from
// and to. The line was created with both points at {0,0}, so only the route can supply the
// expected values. No edit wrapper is used, so no step is recorded.
TEST(RemoveObjectsById, DetachesConnectorsAtTheirRouteEnds) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 100, 2), rect(2, 300, 0, 400, 100, 2), line(3, {0, 0}, {0, 0}, true, 2)};
    Arrow& c = arrow_of(s.objects[2]);
    c.elbow = true;
    c.start = EndAttachment{1, 1, 0};
    c.end = EndAttachment{2, -1, 0};
    auto route = *connector_route(s.objects[2], s.objects);
    std::vector<std::uint64_t> gone{1, 2};
    remove_objects_by_id(s, gone);
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(arrow_of(s.objects[0]).from, route.start.point);
    EXPECT_EQ(arrow_of(s.objects[0]).to, route.end.point);
}

// The removal entry is a zero-size rectangle, and id 2 still goes. Only ids 2 and 4 are selected.
TEST(ApplyObjectDiff, OrderAndSelection) {
    EditorState s = state_with(4);
    s.selected_ids = {4, 2};
    std::vector<SceneObject> remove{rect(2, 0, 0, 0, 0)};
    std::vector<SceneObject> insert{rect(9, 0, 0, 1, 1)};
    std::vector<std::uint64_t> order{9, 4, 1, 4};  // repeated id: the later position counts
    // In order {9,4,1,4}, the 4 counts at its second place, after 1. Id 3 is not listed, so it
    // goes first, giving 3,9,1,4. The selection loses the removed 2.
    apply_object_diff(s, remove, insert, order);
    // Unlisted id 3 goes first; then 9, 1, 4.
    EXPECT_EQ(ids_of(s.objects), (std::vector<std::uint64_t>{3, 9, 1, 4}));
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{4}));
    // An empty diff with no order leaves both content and order as they were.
    apply_object_diff(s, {}, {}, std::nullopt);
    EXPECT_EQ(ids_of(s.objects), (std::vector<std::uint64_t>{3, 9, 1, 4}));
}

// Two objects share id 1, and the index points at the second one in the list.
TEST(IndexObjectsById, LaterDuplicateWins) {
    std::vector<SceneObject> list{rect(1, 0, 0, 1, 1), rect(1, 5, 5, 6, 6)};
    auto map = index_objects_by_id(list);
    EXPECT_EQ(map.at(1), &list[1]);
}

// One object is removed and committed, then a move gesture shifts the other without committing. A
// single apply_undo clears the gesture and the bend target and also undoes the removal, bringing
// the count back to 2.
TEST(Undo, CancelsAPendingGestureFirst) {
    EditorState s = state_with(2);
    edit(s, [](EditorState& st) { st.objects.pop_back(); });
    auto before_press = clone_objects(s.objects);
    s.gesture = Gesture{.baseline = clone_objects(s.objects), .kind = gesture::Move{}};
    std::get<Rectangle>(s.objects[0].kind).x0 = 500;
    s.bend_target = 1;
    apply_undo(s);
    EXPECT_FALSE(s.gesture);
    EXPECT_FALSE(s.bend_target);
    EXPECT_EQ(s.objects.size(), 2u);
    // Empty histories still cancel and clear.
    EditorState e;
    e.gesture = Gesture{.kind = gesture::Marquee{}};
    e.bend_target = 5;
    apply_redo(e);
    EXPECT_FALSE(e.gesture);
    EXPECT_FALSE(e.bend_target);
    EXPECT_FALSE(cancel_gesture(e));
}

// The hand-built step carries only fills, going from none to one. s.background is set to the new
// fills before pushing, so the step matches the current state. Undo empties the background and
// leaves the objects alone, and redo restores the {1,2,3} fill.
TEST(Undo, BackgroundStepsTouchOnlyTheBackground) {
    EditorState s = state_with(2);
    UndoStep step;
    step.background_fills = BackgroundFills{{}, {FillEntry{{1, 2, 3}, {}}}};
    s.background = step.background_fills->new_fills;
    push_undo_step(s, std::move(step));
    auto objects = clone_objects(s.objects);
    apply_undo(s);
    EXPECT_TRUE(s.background.empty());
    EXPECT_TRUE(same_objects(s.objects, objects));
    apply_redo(s);
    ASSERT_EQ(s.background.size(), 1u);
    EXPECT_EQ(s.background[0].color, (Rgb{1, 2, 3}));
}

// clear_scene records the removal of objects and background as one step and empties the selection.
TEST(ClearScene, OneStepForObjectsAndBackground) {
    EditorState s = state_with(3);
    s.background = {FillEntry{{9, 9, 9}, {1}}};
    s.selected_ids = {2};
    auto objects = clone_objects(s.objects);
    clear_scene(s);
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.background.empty());
    EXPECT_TRUE(s.selected_ids.empty());
    ASSERT_EQ(s.undo.size(), 1u);
    apply_undo(s);
    EXPECT_TRUE(same_objects(s.objects, objects));
    EXPECT_EQ(s.background.size(), 1u);
    apply_redo(s);
    EXPECT_TRUE(s.objects.empty());
    // Clearing an already empty scene records no second step.
    clear_scene(s);  // nothing left: no step
    EXPECT_EQ(s.undo.size(), 1u);
}

// Random edit sequences: undoing everything restores the start, redoing everything the end,
// and every recorded step is a real change.
TEST(UndoProperty, RandomEditSequences) {
    // The fixed seeds make any failure reproducible. Each seed runs 200 random edits on five
    // rectangles. history holds every committed scene, with the current one last.
    for (std::uint32_t seed : {1u, 2u, 3u, 17u, 99u, 2024u}) {
        std::mt19937 rng(seed);
        EditorState s = state_with(5);
        auto start = clone_objects(s.objects);
        std::vector<std::vector<SceneObject>> history{clone_objects(s.objects)};
        std::vector<std::vector<SceneObject>> undone;  // the scenes the redo list leads to, next last
        for (int n = 0; n < 200; ++n) {
            std::size_t before_steps = s.undo.size();
            auto redo_before = s.redo.size();
            auto snapshot = clone_objects(s.objects);
            // Seven choices. Insertion is also forced whenever the list is empty, because the
            // other cases index into it through pick.
            int what = std::uniform_int_distribution<int>(0, 6)(rng);
            // Draws an index into the current list. It is only called while the list is non-empty.
            auto pick = [&]() { return std::uniform_int_distribution<std::size_t>(0, s.objects.size() - 1)(rng); };
            bool expect_change = true;
            edit(s, [&](EditorState& st) {
                if (what == 0 || st.objects.empty()) {
                    auto id = *issue_object_id(st);
                    auto pos = std::uniform_int_distribution<std::size_t>(0, st.objects.size())(rng);
                    // The width depends on n, so each inserted ellipse differs from earlier ones.
                    st.objects.insert(st.objects.begin() + long(pos), ellipse(id, 0, 0, double(n), 5));
                } else if (what == 1) {
                    st.objects.erase(st.objects.begin() + long(pick()));
                } else if (what == 2) {
                    st.objects[pick()].width += 1;
                } else if (what == 3 && st.objects.size() > 1) {
                    auto i = pick(), j = pick();
                    // Swapping an object with itself changes nothing, so no step may be recorded.
                    if (i == j) expect_change = false;
                    std::swap(st.objects[i], st.objects[j]);
                } else if (what == 4) {
                    // Appending a fill always changes the picked object.
                    st.objects[pick()].fill.push_back({{1, 1, 1}, {st.objects[0].id}});
                } else if (what == 5) {
                    auto i = pick();
                    std::vector<std::uint64_t> ids{st.objects[i].id};
                    remove_objects_by_id(st, ids);
                } else {
                    expect_change = false;  // touch nothing
                }
            });
            // The check compares against the snapshot taken before the edit. A change must add
            // exactly one step and empty redo, which the model mirrors by extending history and
            // clearing undone.
            bool changed = !same_objects(snapshot, s.objects);
            EXPECT_EQ(changed, expect_change) << "seed " << seed << " step " << n;
            if (changed) {
                ASSERT_EQ(s.undo.size(), before_steps + 1);
                ASSERT_TRUE(s.redo.empty());
                history.push_back(clone_objects(s.objects));
                undone.clear();
            } else {
                // Nothing changed: no step, and whatever was undone can still be redone.
                ASSERT_EQ(s.undo.size(), before_steps);
                ASSERT_EQ(s.redo.size(), redo_before);
            }
            // Now and then undo a few and redo some of them, checking each state on the way; what
            // is left undone stays on the redo list for the next edits to keep or drop.
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
                int k = std::uniform_int_distribution<int>(1, 3)(rng);
                // Each undo moves the newest scene from history to undone, and the state must then
                // equal the scene before it.
                for (int i = 0; i < k && !s.undo.empty(); ++i) {
                    apply_undo(s);
                    undone.push_back(std::move(history.back()));
                    history.pop_back();
                    ASSERT_TRUE(same_objects(s.objects, history.back())) << "seed " << seed;
                }
                // The redo count is drawn from 0 up to the whole redo list, so some undone steps
                // may be left pending.
                int r = std::uniform_int_distribution<int>(0, int(s.redo.size()))(rng);
                for (int i = 0; i < r; ++i) {
                    apply_redo(s);
                    ASSERT_TRUE(same_objects(s.objects, undone.back())) << "seed " << seed;
                    history.push_back(std::move(undone.back()));
                    undone.pop_back();
                }
                // The model's undone list must stay as long as the redo list.
                ASSERT_EQ(s.redo.size(), undone.size());
            }
        }
        while (!s.redo.empty()) apply_redo(s);
        auto end = clone_objects(s.objects);
        std::size_t steps = s.undo.size();
        for (std::size_t i = 0; i < steps; ++i) apply_undo(s);
        EXPECT_TRUE(same_objects(s.objects, start)) << "seed " << seed;
        for (std::size_t i = 0; i < steps; ++i) apply_redo(s);
        EXPECT_TRUE(same_objects(s.objects, end)) << "seed " << seed;
    }
}

}  // namespace undo_history_test
}  // namespace qv
