#include "core/editor/erase.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/support/scene_builders.h"

namespace qv {
namespace erase_test {

using namespace qv::model_test;

EditorState erasing(std::vector<SceneObject> objects, std::uint64_t last_id) {
    EditorState s;
    s.tool = Tool::Eraser;
    s.eraser_size = 10;  // R = 5
    s.objects = std::move(objects);
    s.last_id = last_id;
    s.gesture = Gesture{.baseline = clone_objects(s.objects), .kind = gesture::Erase{}};
    return s;
}

const std::vector<std::uint64_t>& erased(const EditorState& s) {
    return std::get<gesture::Erase>(s.gesture->kind).erased;
}

const Stroke& stroke_at(const EditorState& s, std::size_t i) { return std::get<Stroke>(s.objects[i].kind); }

TEST(EraseAlong, CrossingTheMiddleSplitsAStroke) {
    EditorState s = erasing(
        {rect(1, 500, 500, 510, 510), stroke(2, {{0, 0}, {100, 0}}, {}, false, 2), rect(3, 600, 600, 610, 610)}, 7);
    erase_along(s, {50, -20}, {50, 20});
    ASSERT_EQ(s.objects.size(), 4u);
    EXPECT_EQ(s.objects[1].id, 2u);
    EXPECT_EQ(s.objects[2].id, 8u);
    EXPECT_EQ(s.last_id, 8u);
    // Cut where the eraser's disc (5) plus half the width (1) reaches.
    EXPECT_NEAR(stroke_at(s, 1).points.back().x, 44, 1e-9);
    EXPECT_NEAR(stroke_at(s, 2).points.front().x, 56, 1e-9);
    EXPECT_TRUE(stroke_at(s, 1).widths.empty());  // the stroke had none
    EXPECT_TRUE(erased(s).empty());
    EXPECT_EQ(s.objects[3].id, 3u);
}

TEST(EraseAlong, EndsMiddlesAndWholeStrokes) {
    // Touched at its last point only: keeps its id, loses its tail.
    EditorState s = erasing({stroke(1, {{0, 0}, {50, 0}, {100, 0}}, {2, 2}, false, 2)}, 1);
    erase_along(s, {100, 0}, {100, 0});
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.objects[0].id, 1u);
    EXPECT_NEAR(stroke_at(s, 0).points.back().x, 94, 1e-9);
    EXPECT_EQ(stroke_at(s, 0).widths.size(), stroke_at(s, 0).points.size() - 1);

    // Touched near both ends: its middle part remains.
    s = erasing({stroke(1, {{0, 0}, {100, 0}}, {}, false, 2)}, 1);
    erase_along(s, {0, 0}, {0, 0});
    erase_along(s, {100, 0}, {100, 0});
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_NEAR(stroke_at(s, 0).points.front().x, 6, 1e-9);
    EXPECT_NEAR(stroke_at(s, 0).points.back().x, 94, 1e-9);

    // Entirely under the eraser, or leaving only crumbs under 1 px: gone, and no longer
    // selected; a stroke that is only cut stays selected through its first piece.
    s = erasing(
        {stroke(1, {{0, 0}, {4, 0}}), stroke(2, {{20, 0}, {32.5, 0}}, {}, false, 1), stroke(3, {{0, 50}, {100, 50}})},
        3);
    s.selected_ids = {3, 1, 2};
    erase_along(s, {2, 0}, {2, 0});
    erase_along(s, {26.25, 0}, {26.25, 0});
    erase_along(s, {50, 50}, {50, 50});
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.objects[0].id, 3u);
    EXPECT_EQ(s.last_id, 4u);
    EXPECT_EQ(s.selected_ids, (std::vector<std::uint64_t>{3}));
}

TEST(EraseAlong, HighlighterReachesFurther) {
    for (bool highlight : {false, true}) {
        double reach = highlight ? 7.5 + 5 : 1.5 + 5;
        for (double off : {reach, reach + 0.01}) {
            EditorState s = erasing({stroke(1, {{0, 0}, {100, 0}}, {}, highlight, 3)}, 1);
            erase_along(s, {50, off}, {50, off});
            bool cut = s.objects.size() == 2;
            EXPECT_EQ(cut, off == reach) << highlight << " " << off;
        }
    }
}

TEST(EraseAlong, PerPointWidthsOnPieces) {
    EditorState s = erasing({stroke(1, {{0, 0}, {30, 0}, {60, 0}, {90, 0}}, {1, 2, 3})}, 1);
    erase_along(s, {45, -10}, {45, 10});
    ASSERT_EQ(s.objects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(stroke_at(s, i).widths.size() + 1, stroke_at(s, i).points.size());
    }
    EXPECT_EQ(stroke_at(s, 0).widths, (std::vector<double>{1, 2}));
    EXPECT_EQ(stroke_at(s, 1).widths, (std::vector<double>{2, 3}));
}

TEST(EraseAlong, WholeObjectsAreOnlyMarked) {
    SceneObject filled = rect(3, 0, 300, 100, 400);
    filled.fill = {{{1, 1, 1}, {}}};
    EditorState s = erasing({line(1, {0, 0}, {100, 0}), blur(2, 0, 100, 100, 200), filled, rect(4, 200, 0, 300, 100),
                             text(5, {400, 0}, {50, 20})},
                            5);
    erase_along(s, {50, 150}, {50, 150});  // middle of the blur region
    EXPECT_TRUE(erased(s).empty());
    erase_along(s, {50, 350}, {50, 350});  // inside the filled region
    erase_along(s, {250, 50}, {250, 50});  // inside the unfilled rectangle, far from its edges
    EXPECT_EQ(erased(s), (std::vector<std::uint64_t>{3}));
    erase_along(s, {50, 5}, {50, 105});  // line, then the blur region's top edge
    erase_along(s, {410, 10}, {410, 10});
    EXPECT_EQ(erased(s), (std::vector<std::uint64_t>{3, 1, 2, 5}));
    EXPECT_EQ(s.objects.size(), 5u);
    EXPECT_EQ(arrow_of(s.objects[0]).to, (Point{100, 0}));

    // Outside an erase gesture nothing is recorded, but strokes are still cut.
    s.gesture.reset();
    s.objects.push_back(stroke(6, {{0, 500}, {100, 500}}));
    erase_along(s, {50, 500}, {50, 500});
    EXPECT_EQ(s.objects.size(), 7u);
    EXPECT_FALSE(s.gesture);
}

TEST(EraseAlong, NonFinitePointsAndExhaustedIds) {
    EditorState s = erasing({stroke(1, {{0, 0}, {100, 0}}), line(2, {0, 0}, {100, 0})}, 2);
    erase_along(s, {NAN, 0}, {50, 0});
    erase_along(s, {50, 0}, {50, INFINITY});
    // An eraser size outside its range (the editor keeps it within 4 to 128) erases nothing.
    for (double size : {0.0, -4.0, double(NAN), double(INFINITY)}) {
        s.eraser_size = size;
        erase_along(s, {50, 0}, {60, 0});
    }
    s.eraser_size = 10;
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_TRUE(erased(s).empty());
    // A cut that needs a new id past the largest one is not made.
    s.last_id = std::numeric_limits<std::uint64_t>::max();
    erase_along(s, {50, 0}, {50, 0});
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(stroke_at(s, 0).points.size(), 2u);
    // ... but one that only shortens the stroke still is.
    erase_along(s, {100, 0}, {100, 0});
    EXPECT_LT(stroke_at(s, 0).points.back().x, 100);
}

TEST(EraseAlong, PiecesAreCutAgainByLaterMoves) {
    EditorState s = erasing({stroke(1, {{0, 0}, {200, 0}})}, 1);
    erase_along(s, {50, -10}, {50, 10});
    erase_along(s, {150, -10}, {150, 10});
    ASSERT_EQ(s.objects.size(), 3u);
    EXPECT_EQ(s.objects[0].id, 1u);
    EXPECT_EQ(s.objects[1].id, 2u);
    EXPECT_EQ(s.objects[2].id, 3u);
    // A long move samples the path at most R apart, so nothing between is skipped.
    EditorState t = erasing({rect(1, 60, -1, 61, 1)}, 1);
    erase_along(t, {0, 0}, {1000, 0});
    EXPECT_EQ(erased(t).size(), 1u);
}

}  // namespace erase_test
}  // namespace qv
