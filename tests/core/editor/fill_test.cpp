/*
 * Exercises fill actions on closed shapes and on the background: a click picks a target, and the
 * fill either recolours an outline, adds or replaces an entry, or removes one. A fill entry is a
 * colour plus the ids of objects cut out of it as holes, and it lives either on an object or in
 * the background list. Each test builds a small EditorState, calls fill_at, find_fill_target,
 * set_background_fills or replace_fill_entry, and checks the entries, the undo and redo lists and
 * that undo restores the state exactly.
 */
#include "core/editor/fill.h"

#include <gtest/gtest.h>

#include "core/editor/undo_history.h"
#include "core/quorv/scene_values.h"
#include "core/support/scene_builders.h"

namespace qv {
namespace fill_test {

using namespace qv::model_test;

constexpr Rgb red{255, 0, 0};
constexpr Rgb blue{0, 0, 255};

// The scene holds only a line, so the click targets the background, and the new red entry without
// holes takes the place of both blue entries.
TEST(FillAt, BackgroundWithoutShapes) {
    EditorState s;
    s.objects = {line(1, {0, 0}, {10, 10})};
    s.background = {{blue, {}}, {blue, {7}}};
    s.current_color = red;
    fill_at(s, false, {500, 500});
    ASSERT_EQ(s.background.size(), 1u);  // an entry without holes replaces them all
    EXPECT_EQ(s.background[0].color, red);
    EXPECT_TRUE(s.background[0].ids.empty());
    ASSERT_EQ(s.undo.size(), 1u);
    EXPECT_FALSE(s.undo[0].orders);
    // Same colour again: the entry is removed.
    fill_at(s, false, {500, 500});
    EXPECT_TRUE(s.background.empty());
    // Each fill was its own step: one undo brings back the red entry, and a second brings back
    // both blue ones.
    apply_undo(s);
    EXPECT_EQ(s.background.size(), 1u);
    apply_undo(s);
    EXPECT_EQ(s.background.size(), 2u);
}

// Background fills past the elements the format holds are not made; those within it are.
TEST(SetBackgroundFills, StopsAtTheFormatsElements) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 10, 10)};
    // The object's fill already uses most of the format's element limit, leaving room that a small
    // background entry fits into and a larger one does not.
    s.objects[0].fill = {{blue, std::vector<std::uint64_t>(scene_element_limit - 3, 1)}};  // all but two
    set_background_fills(s, {{red, {1}}});
    ASSERT_EQ(s.background.size(), 1u);
    set_background_fills(s, {{red, {1}}, {blue, {}}});
    EXPECT_EQ(s.background.size(), 1u) << "past the limit";
    // The refused call recorded no step, so only the first call is in the history.
    EXPECT_EQ(s.undo.size(), 1u);
    set_background_fills(s, {{red, {}}});  // fewer, within: made
    EXPECT_TRUE(s.background[0].ids.empty());
}

TEST(FillAt, InsideARectangleWithAHole) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 100), rect(2, 20, 20, 40, 40), rect(3, 500, 500, 510, 510)};
    s.current_color = red;
    // At (70, 70) the click is inside rectangle 1 but outside rectangle 2, so the entry goes on
    // rectangle 1 with 2 as its hole, and the far rectangle 3 plays no part.
    fill_at(s, false, {70, 70});
    ASSERT_EQ(s.objects[0].fill.size(), 1u);
    EXPECT_EQ(s.objects[0].fill[0].ids, (std::vector<std::uint64_t>{2}));
    // Inside the smaller one: it is the owner now.
    fill_at(s, false, {30, 30});
    EXPECT_EQ(s.objects[1].fill.size(), 1u);
    EXPECT_EQ(s.objects[0].fill.size(), 1u);
    // Another colour over the same area replaces the entry.
    s.current_color = blue;
    fill_at(s, false, {70, 70});
    ASSERT_EQ(s.objects[0].fill.size(), 1u);
    EXPECT_EQ(s.objects[0].fill[0].color, blue);
    // Three steps, one for each fill_at call above.
    EXPECT_EQ(s.undo.size(), 3u);
    // Clearing removes it; each step undoes alone.
    fill_at(s, true, {70, 70});
    EXPECT_TRUE(s.objects[0].fill.empty());
    apply_undo(s);
    EXPECT_EQ(s.objects[0].fill.size(), 1u);
}

TEST(FindFillTarget, OutlinesRecolour) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 100, 10), blur(2, 200, 0, 300, 100)};
    s.current_color = red;
    // Rectangle 1 has an outline width of 10, and -8 is within reach of its edge line while -8.1
    // is not and falls through to a new region.
    auto t = find_fill_target(s, false, {-8, 50});  // 3 + 5 from the edge line
    ASSERT_TRUE(std::holds_alternative<fill_target::Recolor>(t));
    EXPECT_TRUE(std::holds_alternative<fill_target::NewRegion>(find_fill_target(s, false, {-8.1, 50})));
    // A blur region is never recoloured.
    EXPECT_FALSE(std::holds_alternative<fill_target::Recolor>(find_fill_target(s, false, {200, 50})));
    fill_at(s, false, {-8, 50});
    EXPECT_EQ(s.objects[0].color, red);
    EXPECT_EQ(s.undo.size(), 1u);
    fill_at(s, false, {-8, 50});
    // Recolouring to the colour the object already has records no step.
    EXPECT_EQ(s.undo.size(), 1u);  // already that colour
    EXPECT_TRUE(std::holds_alternative<std::monostate>(find_fill_target(s, false, {NAN, 0})));
    s.ui_scale = 2;
    // The reach grows with ui_scale, so -11, which is out of reach at scale 1, recolours at scale
    // 2.
    EXPECT_TRUE(std::holds_alternative<fill_target::Recolor>(find_fill_target(s, false, {-11, 50})));
}

TEST(FindFillTarget, HolesFollowDrawingOrder) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 100)};
    s.current_color = red;
    fill_at(s, false, {50, 50});
    // A shape drawn after the fill does not cut it.
    s.objects.push_back(rect(2, 40, 40, 60, 60));
    // Rectangle 2 is not listed as a hole, so clearing at its centre still finds rectangle 1's
    // entry at index 0.
    auto t = find_fill_target(s, true, {50, 50});
    ASSERT_TRUE(std::holds_alternative<fill_target::ExistingEntry>(t));
    EXPECT_EQ(std::get<fill_target::ExistingEntry>(t).owner, 0u);
    // A listed hole moved below the owner stops cutting it.
    s.objects[0].fill[0].ids = {2};
    EXPECT_TRUE(std::holds_alternative<std::monostate>(find_fill_target(s, true, {50, 50})));
    // After the swap, rectangle 2 is drawn below its owner, so its listing no longer cuts the fill
    // and the owner is now found at index 1.
    std::swap(s.objects[0], s.objects[1]);
    t = find_fill_target(s, true, {50, 50});
    ASSERT_TRUE(std::holds_alternative<fill_target::ExistingEntry>(t));
    EXPECT_EQ(std::get<fill_target::ExistingEntry>(t).owner, 1u);
}

TEST(FindFillTarget, ClearingPrefersObjectEntries) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 100)};
    s.objects[0].fill = {{red, {}}};
    s.background = {{blue, {}}};
    auto t = find_fill_target(s, true, {50, 50});
    // The point lies under both the object entry and the background entry, and clearing picks the
    // object's entry.
    EXPECT_EQ(std::get<fill_target::ExistingEntry>(t).owner, 0u);
    t = find_fill_target(s, true, {500, 50});
    // An owner of nullopt means the entry belongs to the background.
    EXPECT_EQ(std::get<fill_target::ExistingEntry>(t).owner, std::nullopt);
    EditorState empty;
    empty.background = {{blue, {}}, {red, {}}};
    // With two background entries covering the point, the later one, index 1, is the one cleared.
    EXPECT_EQ(std::get<fill_target::ExistingEntry>(find_fill_target(empty, true, {1, 1})).entry, 1u);
    fill_at(empty, true, {1, 1});
    EXPECT_EQ(empty.background.size(), 1u);
    EXPECT_EQ(empty.undo.size(), 1u);
}

// Every kind of fill action is one undo step; undo puts objects and background back exactly
// and redo brings the change again.
TEST(FillAt, EachActionIsOneUndoStep) {
    struct Case {
        const char* name;
        bool clear;
        Point at;
        Rgb color;
    } cases[] = {
        {"new region in a rectangle", false, {70, 70}, blue}, {"same colour again empties it", false, {30, 80}, red},
        {"recolour an outline", false, {100, 50}, blue},      {"clear an object entry", true, {30, 80}, red},
        {"new background region", false, {500, 500}, blue},   {"background same colour", false, {500, 500}, red},
        {"clear a background entry", true, {500, 500}, blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorState s;
        s.objects = {rect(1, 0, 0, 100, 100), rect(2, 20, 20, 40, 40)};
        // Each case starts from the same state: rectangle 1 has a red entry with rectangle 2 as a
        // hole, and the background is red with rectangle 1 as a hole.
        s.objects[0].fill = {{red, {2}}};
        s.background = {{red, {1}}};
        s.current_color = c.color;
        const auto objects = clone_objects(s.objects);
        const auto background = clone_fills(s.background);
        fill_at(s, c.clear, c.at);
        ASSERT_EQ(s.undo.size(), 1u);
        const auto changed_objects = clone_objects(s.objects);
        const auto changed_background = clone_fills(s.background);
        // The action must have changed the objects or the background, otherwise undoing it would
        // prove nothing.
        EXPECT_FALSE(std::equal(s.objects.begin(), s.objects.end(), objects.begin(), objects_equal) &&
                     fills_equal(s.background, background));
        apply_undo(s);
        EXPECT_TRUE(std::equal(s.objects.begin(), s.objects.end(), objects.begin(), objects_equal));
        EXPECT_TRUE(fills_equal(s.background, background));
        apply_redo(s);
        EXPECT_TRUE(std::equal(s.objects.begin(), s.objects.end(), changed_objects.begin(), objects_equal));
        EXPECT_TRUE(fills_equal(s.background, changed_background));
    }
}

TEST(ReplaceFillEntry, RemovesCoveredEntries) {
    std::vector<FillEntry> list{{red, {1, 2}}, {red, {1}}, {red, {3}}, {red, {}}};
    // Entries whose holes include every hole of the new entry are removed: {1, 2} and {1} go,
    // while {3} and {} stay, and the new entry is appended last.
    replace_fill_entry(list, {blue, {1}});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].ids, (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(list[1].ids.empty());
    EXPECT_EQ(list[2].color, blue);
    // An entry without holes is covered by every entry, so only it remains.
    replace_fill_entry(list, {red, {}});
    EXPECT_EQ(list.size(), 1u);
}

TEST(SetBackgroundFills, NoStepWithoutChange) {
    EditorState s;
    s.background = {{red, {1}}};
    set_background_fills(s, {{red, {1}}});
    EXPECT_TRUE(s.undo.empty());
    // A dummy redo step shows that a recorded change clears the redo list.
    s.redo.push_back({});
    set_background_fills(s, {});
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_TRUE(s.redo.empty());
}

TEST(FillAt, CancelsAPendingGesture) {
    EditorState s;
    s.objects = {rect(1, 0, 0, 100, 100)};
    s.gesture = Gesture{.baseline = clone_objects(s.objects), .kind = gesture::Draw{}};
    s.objects.push_back(rect(2, 0, 0, 50, 50));
    // The pending draw gesture is cancelled first, so rectangle 2 drawn during it is removed and
    // does not become a hole in the new fill.
    fill_at(s, false, {70, 70});
    EXPECT_FALSE(s.gesture);
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_TRUE(s.objects[0].fill[0].ids.empty());
}

}  // namespace fill_test
}  // namespace qv
