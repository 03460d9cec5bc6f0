/*
 * Checks how scene objects are flattened into polylines for their outlines. Ellipses and quadratic
 * curves get segment counts that grow with their size between fixed bounds. Arrows with a head get
 * a shaft shortened before the tip and a closed head triangle aligned with the shaft's last
 * direction. Strokes are split into runs wherever the width changes, and pen corners are rounded.
 * The expected coordinates are traced by hand from the objects' corners, bend and width.
 */
#include "core/paths/object_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/document/object_bounds.h"
#include "core/support/scene_builders.h"

namespace qv {
namespace object_outline_test {

using namespace qv::model_test;

// Distance from p to the segment ab, found by projecting p onto the line and clamping the
// parameter to the segment. For p (5, 3), a (0, 0) and b (10, 0): t = 50 / 100 = 0.5, so the
// nearest point is (5, 0) and the distance 3. A segment with almost no length falls back to the
// distance to a.
double segment_distance(Point p, Point a, Point b) {
    Point d = b - a;
    double l = dot(d, d);
    if (l < 0x1p-52) return distance(p, a);
    double t = std::clamp(dot(p - a, d) / l, 0.0, 1.0);
    return distance(p, a + t * d);
}

// Zero, negative and NaN radii fall to the lower bound of 16, while infinity hits the upper bound
// of 4096 like a huge radius.
TEST(EllipseOutline, SegmentCounts) {
    struct Case {
        double radius;
        std::size_t segments;
    } cases[] = {
        {10, 16},         {100, 52}, {1'000'000, 4096},
        {0, 16},          {-5, 16},  {std::numeric_limits<double>::quiet_NaN(), 16},
        {INFINITY, 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(ellipse_segment_count(c.radius), c.segments) << c.radius;

    // The ellipse spans the corners (0, 0) and (200, 100), so its rightmost point is (200, 50).
    // The 53 points match the 52 segments counted for radius 100, plus the first point repeated to
    // close the outline.
    auto path = build_object_path(ellipse(1, 0, 0, 200, 100), {});
    ASSERT_EQ(path.size(), 1u);
    ASSERT_EQ(path[0].size(), 53u);
    EXPECT_EQ(path[0].front(), (Point{200, 50}));  // rightmost first
    EXPECT_GT(path[0][1].y, 50);                   // then towards +y
    EXPECT_EQ(path[0].back(), path[0].front());

    // Both corners at (5, 5) give a zero radius, so the lower bound of 16 segments still yields 17
    // points, all on that one spot.
    auto dot_path = build_object_path(ellipse(1, 5, 5, 5, 5), {});
    ASSERT_EQ(dot_path[0].size(), 17u);
    for (Point p : dot_path[0]) EXPECT_EQ(p, (Point{5, 5}));
}

// The corners come in order and close on the first. A half turn about the centre (5, 10) moves the
// first corner from (0, 0) to (10, 20). Blur and text objects have no outline at all.
TEST(RectangleOutline, ClosedAndTurned) {
    SceneObject r = rect(1, 0, 0, 10, 20);
    auto path = build_object_path(r, {});
    std::vector<Point> want{{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}};
    EXPECT_EQ(path[0], want);
    r.rotation = std::numbers::pi;
    path = build_object_path(r, {});
    EXPECT_NEAR(path[0][0].x, 10, 1e-9);
    EXPECT_NEAR(path[0][0].y, 20, 1e-9);
    EXPECT_TRUE(build_object_path(blur(1, 0, 0, 5, 5), {}).empty());
    EXPECT_TRUE(build_object_path(text(1, {0, 0}, {5, 5}), {}).empty());
}

// With 16 segments, index 8 is t = 0.5; there the quadratic's y is half the control point's, so y
// 50 puts the bend's control point 100 off the chord.
TEST(ArrowOutline, BentLineFlattening) {
    SceneObject l = line(1, {0, 0}, {100, 0});
    arrow_of(l).bend = {0, 0.5};
    std::vector<SceneObject> scene{l};
    auto path = build_object_path(l, scene);
    ASSERT_EQ(path.size(), 1u);
    ASSERT_EQ(path[0].size(), 17u);  // |P0 - 2P1 + P2| = 200: ceil(sqrt(250)) = 16 segments
    EXPECT_EQ(path[0].front(), (Point{0, 0}));
    EXPECT_EQ(path[0].back(), (Point{100, 0}));
    EXPECT_NEAR(path[0][8].y, 50, 1e-9);
    // A curve whose three points coincide still gets one segment; an enormous one is capped at
    // 512.
    EXPECT_EQ(curve_segment_count({0, 0}, {0, 0}, {0, 0}), 1u);
    EXPECT_EQ(curve_segment_count({0, 0}, {1e12, 0}, {0, 0}), 512u);
}

// With head and width 3, the shaft ends 9.52 short of the tip. The head is tip, two base corners
// 11.52 back and 10.368 apart, and the first corner again to close it.
TEST(ArrowOutline, HeadAndShortenedShaft) {
    SceneObject a = line(1, {0, 0}, {100, 0}, true, 3);
    auto path = build_object_path(a, std::vector<SceneObject>{a});
    ASSERT_EQ(path.size(), 2u);
    ASSERT_EQ(path[0].size(), 2u);
    EXPECT_NEAR(path[0][1].x, 100 - 9.52, 1e-9);
    const auto& head = path[1];
    ASSERT_EQ(head.size(), 4u);
    EXPECT_EQ(head[1], (Point{100, 0}));
    EXPECT_NEAR(head[0].x, 100 - 11.52, 1e-9);
    EXPECT_NEAR(distance(head[0], head[2]), 10.368, 1e-9);
    EXPECT_EQ(head[3], head[0]);

    // At most 13.02 apart: only the head.
    SceneObject short_arrow = line(1, {0, 0}, {13.02, 0}, true, 3);
    path = build_object_path(short_arrow, std::vector<SceneObject>{short_arrow});
    ASSERT_EQ(path.size(), 2u);
    EXPECT_TRUE(path[0].empty());
    short_arrow = line(1, {0, 0}, {13.03, 0}, true, 3);
    EXPECT_EQ(build_object_path(short_arrow, std::vector<SceneObject>{short_arrow})[0].size(), 2u);

    // Lines without a head are one polyline; coinciding ends draw nothing.
    SceneObject l = line(1, {0, 0}, {50, 50}, false, 40);
    EXPECT_EQ(build_object_path(l, std::vector<SceneObject>{l}).size(), 1u);
    SceneObject dot_line = line(1, {5, 5}, {5, 5}, true);
    EXPECT_TRUE(build_object_path(dot_line, std::vector<SceneObject>{dot_line}).empty());
}

// The shaft is cut at the point 9.52 from the tip in straight-line distance, and every point
// before that cut lies farther out.
TEST(ArrowOutline, CurvedShaftStopsCutBeforeTheTip) {
    SceneObject a = line(1, {0, 0}, {200, 0}, true, 3);
    arrow_of(a).bend = {0, 0.25};
    auto path = build_object_path(a, std::vector<SceneObject>{a});
    ASSERT_EQ(path.size(), 2u);
    ASSERT_GE(path[0].size(), 2u);
    EXPECT_NEAR(distance(path[0].back(), {200, 0}), 9.52, 1e-6);
    for (std::size_t i = 0; i + 1 < path[0].size(); ++i) EXPECT_GT(distance(path[0][i], {200, 0}), 9.52);
    // The head points along the curve's last tangent (P2 - P1), not along the chord.
    Point p1 = bend_control_point({0, 0}, {200, 0}, {0, 0.25});
    Point dir = (Point{200, 0} - p1) / distance({200, 0}, p1);
    // The middle of the head's two base corners lies 11.52 back from the tip along that tangent.
    Point base = (path[1][0] + path[1][2]) / 2;
    EXPECT_NEAR(base.x, 200 - dir.x * 11.52, 1e-9);
    EXPECT_NEAR(base.y, 0 - dir.y * 11.52, 1e-9);
}

// An elbow from (0, 0) to (100, 60) ends with a vertical segment, so the shaft stops 9.52 above
// the tip and the head's base sits 11.52 above it.
TEST(ArrowOutline, ElbowConnectorWithHead) {
    SceneObject a = line(1, {0, 0}, {100, 60}, true, 3);
    arrow_of(a).elbow = true;
    auto path = build_object_path(a, std::vector<SceneObject>{a});
    ASSERT_EQ(path.size(), 2u);
    // Free ends far apart across: one corner at (100, 0), the last segment runs down into the tip.
    EXPECT_EQ(path[1][1], (Point{100, 60}));
    EXPECT_NEAR(path[0].back().x, 100, 1e-9);
    EXPECT_NEAR(path[0].back().y, 60 - 9.52, 1e-6);
    EXPECT_NEAR((path[1][0].y + path[1][2].y) / 2, 60 - 11.52, 1e-9);
}

// Each segment takes the width of the point it starts from, so the last point's width is never
// used: {2, 2, 4} is one run, {2, 4, 4} two. Neighbouring runs share their joining point.
TEST(StrokeWidthRuns, SplitWhereWidthsChange) {
    Point p0{0, 0}, p1{10, 0}, p2{20, 0};
    auto runs = stroke_width_runs(stroke(1, {p0, p1, p2}, {2, 2, 4}, true, 1));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].width, 10);  // highlighter: five times
    EXPECT_EQ(runs[0].points, (std::vector<Point>{p0, p1, p2}));

    runs = stroke_width_runs(stroke(1, {p0, p1, p2}, {2, 4, 4}, false, 1));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].width, 2);
    EXPECT_EQ(runs[0].points, (std::vector<Point>{p0, p1}));
    EXPECT_EQ(runs[1].width, 4);
    EXPECT_EQ(runs[1].points, (std::vector<Point>{p1, p2}));

    // Missing entries use the object's width.
    runs = stroke_width_runs(stroke(1, {p0, p1, p2}, {7}, true, 8));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].width, 35);
    EXPECT_EQ(runs[1].width, 40);

    runs = stroke_width_runs(stroke(1, {p0, p1, p2, {30, 5}}, {}, true, 8));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].width, 40);
    EXPECT_EQ(runs[0].points.size(), 4u);

    EXPECT_TRUE(stroke_width_runs(stroke(1, {p0})).empty());
    EXPECT_TRUE(stroke_width_runs(rect(1, 0, 0, 1, 1)).empty());
    // A NaN width differs from everything, itself included.
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(stroke_width_runs(stroke(1, {p0, p1, p2, {30, 0}}, {nan, nan, nan}, true)).size(), 3u);
}

// A pen corner is replaced by five points starting 2 before the corner, at (48, 0), and ending 2
// after it, at (50, 2); with the two ends that makes 7 points, each within 2 of the corner and of
// the original lines.
TEST(StrokeWidthRuns, PenCornersAreRoundedWithinTwoPixels) {
    std::vector<Point> input{{0, 0}, {50, 0}, {50, 50}};
    auto runs = stroke_width_runs(stroke(1, input, {}, false, 3));
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<Point> pts = runs[0].points;
    ASSERT_EQ(pts.size(), 2u + 5);
    EXPECT_EQ(pts.front(), input.front());
    EXPECT_EQ(pts.back(), input.back());
    EXPECT_EQ(pts[1], (Point{48, 0}));
    EXPECT_EQ(pts[5], (Point{50, 2}));
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        double off =
            std::min(segment_distance(pts[i], input[0], input[1]), segment_distance(pts[i], input[1], input[2]));
        EXPECT_LE(off, 2.0);
        EXPECT_LE(distance(pts[i], input[1]), 2.0 + 1e-12);
    }
    // A short segment moves the curve's ends at most halfway along it.
    runs = stroke_width_runs(stroke(1, {{0, 0}, {1, 0}, {1, 10}}, {}, false));
    EXPECT_EQ(runs[0].points[1], (Point{0.5, 0}));

    // An object's outline for a stroke is the same rounded polyline as its single run.
    auto path = build_object_path(stroke(1, input), {});
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0], pts);
}

}  // namespace object_outline_test
}  // namespace qv
