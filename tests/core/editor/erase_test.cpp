#include "core/editor/erase.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>

#include "core/document/object_bounds.h"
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

// Only the objects near the eraser's path are tested at its points: the same objects are
// erased, and the same strokes cut, as when every object is tested at every point. Random
// scenes of every kind, turned, filled, attached, bent, elbowed and with boxes stored the
// wrong way round, under drags at random and along the edges of the objects' boxes, just
// inside and just outside the eraser's reach.
TEST(EraseAlong, ErasesAsTestingEveryObjectDoes) {
    std::mt19937_64 random(36);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    auto point = [&] { return Point{uniform(-20, 420), uniform(-20, 320)}; };
    std::size_t erased_total = 0, cut_total = 0;
    for (int scene = 0; scene < 60; ++scene) {
        std::vector<SceneObject> objects;
        const std::uint64_t count = 40 + scene % 5 * 15;
        const bool looks_up = scene % 4 != 0;  // some scenes have no attached ends nor fills
        for (std::uint64_t id = 1; id <= count; ++id) {
            SceneObject o{.id = id, .width = chance(0.1) ? 0.0 : uniform(0.5, 16)};
            if (chance(0.3)) o.rotation = uniform(-4, 4);
            const Point a = point(), b = a + Point{uniform(-60, 60), uniform(-60, 60)};
            switch (random() % 6) {
                case 0:
                case 1: {
                    const Box box{a.x, a.y, b.x, b.y};  // either way round
                    if (random() % 2) {
                        o.kind = Rectangle{box};
                    } else {
                        o.kind = Ellipse{box};
                    }
                    if (looks_up && chance(0.4)) {
                        FillEntry entry{.color = {9, 9, 9}};
                        for (std::uint64_t hole = id + 1; hole <= count; ++hole)
                            if (chance(0.1)) entry.ids.push_back(hole);
                        o.fill.push_back(std::move(entry));
                    }
                    break;
                }
                case 2: {
                    Arrow arrow{.from = a, .to = b, .head = chance(0.5)};
                    if (chance(0.3)) {
                        arrow.elbow = true;
                    } else if (chance(0.4)) {
                        arrow.bend = {uniform(-0.5, 0.5), uniform(-1, 1)};
                    }
                    auto attach = [&] {
                        return EndAttachment{random() % (count + 3) + 1, uniform(-1, 1), uniform(-1, 1)};
                    };
                    if (looks_up && chance(0.4)) arrow.start = attach();
                    if (looks_up && chance(0.4)) arrow.end = attach();
                    o.kind = arrow;
                    o.rotation = 0;
                    break;
                }
                case 3: {
                    Stroke stroke{.points = {a}, .highlight = chance(0.2)};
                    for (int k = random() % 12; k > 0; --k)
                        stroke.points.push_back(stroke.points.back() + Point{uniform(-30, 30), uniform(-30, 30)});
                    if (chance(0.3))
                        for (std::size_t k = 0; k < stroke.points.size(); ++k) stroke.widths.push_back(uniform(0, 12));
                    o.kind = std::move(stroke);
                    o.rotation = 0;
                    break;
                }
                case 4: {
                    Text text{
                        .text = "note", .at = a, .size = uniform(8, 40), .extent = {uniform(5, 90), uniform(5, 40)}};
                    if (chance(0.5))
                        text.label = LabelMode{chance(0.5) ? LabelKind::Fit : LabelKind::Wrap, uniform(10, 80)};
                    o.kind = text;
                    break;
                }
                default:
                    o.kind = Blur{{a.x, a.y, b.x, b.y}};
                    o.rotation = 0;
                    break;
            }
            objects.push_back(std::move(o));
        }
        EditorState fast = erasing(std::move(objects), count);
        fast.eraser_size = uniform(4, 40);
        const double radius = fast.eraser_size / 2;
        EditorState plain = fast;
        for (int move = 0; move < 12; ++move) {
            Point e0 = point(), e1 = e0 + Point{uniform(-80, 80), uniform(-80, 80)};
            if (move % 2 && !fast.objects.empty()) {
                // Along an edge of an object's box, the eraser's reach away from it and a hair
                // either side of that.
                const SceneObject& o = fast.objects[random() % fast.objects.size()];
                const Box box = rotated_object_bounds(o);
                const double off =
                    radius + o.width / 2 * double(random() % 3) + std::array{-1e-9, 0.0, 1e-9, 0.5, -0.5}[random() % 5];
                const Box b = box_spanning({box.x0, box.y0}, {box.x1, box.y1});
                if (random() % 2) {
                    const double y = random() % 2 ? b.y0 - off : b.y1 + off;
                    e0 = {b.x0 - uniform(0, 30), y};
                    e1 = {b.x1 + uniform(0, 30), y};
                } else {
                    const double x = random() % 2 ? b.x0 - off : b.x1 + off;
                    e0 = {x, b.y0 - uniform(0, 30)};
                    e1 = {x, b.y1 + uniform(0, 30)};
                }
            }
            erase_along(fast, e0, e1);
            erase_along(plain, e0, e1, true);
            ASSERT_EQ(fast.objects, plain.objects) << "scene " << scene << " move " << move;
            ASSERT_EQ(erased(fast), erased(plain)) << "scene " << scene << " move " << move;
            ASSERT_EQ(fast.last_id, plain.last_id);
            ASSERT_EQ(fast.selected_ids, plain.selected_ids);
        }
        erased_total += erased(fast).size();
        cut_total += fast.last_id - count;
    }
    // The scenes and drags erase and cut plenty, and miss plenty too.
    EXPECT_GT(erased_total, 300u);
    EXPECT_GT(cut_total, 50u);
}

}  // namespace erase_test
}  // namespace qv
