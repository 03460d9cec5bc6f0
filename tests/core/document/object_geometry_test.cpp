#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/support/scene_builders.h"
#include "support/numbers.h"

namespace qv {
namespace object_geometry_test {

using namespace qv::model_test;
using test::nan;

void expect_box_near(const Box& got, const Box& want, double eps = 1e-9) {
    EXPECT_NEAR(got.x0, want.x0, eps);
    EXPECT_NEAR(got.y0, want.y0, eps);
    EXPECT_NEAR(got.x1, want.x1, eps);
    EXPECT_NEAR(got.y1, want.y1, eps);
}

TEST(BentCurveBounds, IncludesTheBulgeOfTheCurve) {
    struct Case {
        Point from, to;
        Bend bend;
        Box expected;
    } cases[] = {
        {{0, 0}, {100, 0}, {0, 0}, {0, 0, 100, 0}},
        {{100, 0}, {0, 0}, {0, 0}, {0, 0, 100, 0}},
        {{0, 0}, {100, 0}, {0, 0.5}, {0, 0, 100, 50}},
        // The control point (150, 0) puts the x extremum at t = 0.75, beyond `to`.
        {{0, 0}, {100, 0}, {0.5, 0}, {0, 0, 112.5, 0}},
        {{0, 0}, {0, 100}, {0, 0.5}, {-50, 0, 0, 100}},
    };
    for (const auto& c : cases) {
        auto box = bent_curve_bounds(c.from, c.to, c.bend);
        ASSERT_TRUE(box);
        expect_box_near(*box, c.expected);
    }
    EXPECT_FALSE(bent_curve_bounds({nan, 0}, {1, 1}, {}));
    EXPECT_FALSE(bent_curve_bounds({0, 0}, {INFINITY, 1}, {}));
    EXPECT_EQ(bend_handle_point({0, 0}, {100, 0}, {0, 0.5}), (Point{50, 50}));
}

TEST(ObjectBounds, ByKind) {
    EXPECT_EQ(object_bounds(text(1, {10, 10}, {100, 30}, LabelMode{LabelKind::Fit}, 20)), (Box{2, 5, 118, 45}));
    EXPECT_EQ(object_bounds(text(1, {10, 10}, {100, 30}, std::nullopt, 20)), (Box{10, 10, 110, 40}));
    EXPECT_EQ(object_bounds(text(1, {10, 10}, {100, 30}, LabelMode{LabelKind::Wrap, 60}, 20)), (Box{2, 5, 78, 45}));
    EXPECT_EQ(object_bounds(rect(1, 5, 6, 7, 8)), (Box{5, 6, 7, 8}));
    EXPECT_EQ(object_bounds(stroke(1, {{3, 9}, {nan, 1}, {-2, nan}, {4, 4}})), (Box{-2, 1, 4, 9}));
    EXPECT_EQ(object_bounds(stroke(1, {})), (Box{}));
    // An elbow connector ignores a stray bend, and lines use their stored ends.
    SceneObject elbow = line(1, {0, 0}, {10, 20});
    arrow_of(elbow).elbow = true;
    arrow_of(elbow).bend = {0, 3};
    EXPECT_EQ(object_bounds(elbow), (Box{0, 0, 10, 20}));
    EXPECT_EQ(object_bounds(line(1, {nan, 0}, {1, 1})), (Box{}));
}

TEST(RotatedObjectBounds, TurnsEllipsesAndBoxes) {
    SceneObject e = ellipse(1, 0, 0, 100, 40);
    e.rotation = std::numbers::pi / 2;
    expect_box_near(rotated_object_bounds(e), {30, -30, 70, 70});
    SceneObject r = rect(1, 0, 0, 100, 40);
    r.rotation = std::numbers::pi / 2;
    expect_box_near(rotated_object_bounds(r), {30, -30, 70, 70});
    r.rotation = std::numbers::pi / 4;
    double h = 140 / std::sqrt(2.0) / 2;
    expect_box_near(rotated_object_bounds(r), {50 - h, 20 - h, 50 + h, 20 + h});
    r.rotation = 0.0;
    EXPECT_EQ(rotated_object_bounds(r), (Box{0, 0, 100, 40}));
}

TEST(RotatedRectCorners, OrderAndMargin) {
    auto c = rotated_rect_corners({0, 0, 10, 20}, 0);
    EXPECT_EQ(c[0], (Point{0, 0}));
    EXPECT_EQ(c[1], (Point{10, 0}));
    EXPECT_EQ(c[2], (Point{10, 20}));
    EXPECT_EQ(c[3], (Point{0, 20}));
    auto t = rotated_rect_corners_at({0, 0, 10, 20}, std::numbers::pi, 1);
    // Half a turn swaps opposite corners of the grown box.
    EXPECT_NEAR(t[0].x, 11, 1e-9);
    EXPECT_NEAR(t[0].y, 21, 1e-9);
    EXPECT_NEAR(t[2].x, -1, 1e-9);
    EXPECT_NEAR(t[2].y, -1, 1e-9);
}

TEST(AttachmentAnchor, MeetsTheOutlinePushedOut) {
    std::vector<SceneObject> scene{rect(5, 0, 0, 100, 40, 4), ellipse(6, 0, 0, 100, 40, 4)};
    EXPECT_EQ(attachment_anchor({5, 0, 0}, scene, 2), (Point{50, 20}));
    EXPECT_EQ(attachment_anchor({5, 1, 0}, scene, 2), (Point{104, 20}));
    EXPECT_EQ(attachment_anchor({99, 1, 0}, scene, 2), std::nullopt);
    // On an ellipse, the boundary point pushed out along the normal.
    auto top = attachment_anchor({6, 0, -1}, scene, 2);
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->x, 50, 1e-9);
    EXPECT_NEAR(top->y, -4, 1e-9);
    // The anchor turns with its target.
    scene[0].rotation = std::numbers::pi / 2;
    auto turned = attachment_anchor({5, 1, 0}, scene, 2);
    EXPECT_NEAR(turned->x, 50, 1e-9);
    EXPECT_NEAR(turned->y, 74, 1e-9);
    // A degenerate target anchors at its centre.
    std::vector<SceneObject> flat{rect(7, 0, 0, 100, 0)};
    EXPECT_EQ(attachment_anchor({7, 1, 0}, flat, 2), (Point{50, 0}));
}

TEST(ArrowEndpoints, FollowTargetsAndFallBack) {
    std::vector<SceneObject> scene{rect(1, 100, 0, 200, 100, 4), line(2, {0, 50}, {90, 50}, true, 4)};
    EXPECT_FALSE(arrow_endpoints(scene[0], scene));

    arrow_of(scene[1]).end = EndAttachment{1, -1, 0};
    auto ends = arrow_endpoints(scene[1], scene);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->from, (Point{0, 50}));
    EXPECT_EQ(ends->to, (Point{98, 50}));  // head: no end margin, target half width 2

    arrow_of(scene[1]).end = EndAttachment{42, -1, 0};
    EXPECT_EQ(arrow_endpoints(scene[1], scene)->to, (Point{90, 50}));

    // Both ends on the same point of one target would meet: the stored points are used.
    arrow_of(scene[1]).start = EndAttachment{1, -1, 0};
    arrow_of(scene[1]).end = EndAttachment{1, -1, 0};
    ends = arrow_endpoints(scene[1], scene);
    EXPECT_EQ(ends->from, (Point{0, 50}));
    EXPECT_EQ(ends->to, (Point{90, 50}));
}

TEST(ElbowRoute, FacingPortsMeetHalfway) {
    EndPort s{true, {1, 0}, {0, 0}};
    EndPort e{true, {-1, 0}, {30, 0}};
    auto pts = elbow_route_points(s, e, 40);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0], (Point{0, 0}));
    EXPECT_EQ(pts[1], (Point{30, 0}));

    // Offset facing ports: the middle is at the halfway x, with stubs cut to 15.
    e.point = {30, 20};
    pts = elbow_route_points(s, e, 40);
    std::vector<Point> want{{0, 0}, {15, 0}, {15, 20}, {30, 20}};
    EXPECT_EQ(pts, want);
}

TEST(ElbowRoute, ShapesOfTheRoute) {
    struct Case {
        EndPort s, e;
        double stub;
        std::vector<Point> expected;
    } cases[] = {
        // Neither end has a direction: the dominant axis, two corners halfway.
        {{false, {}, {0, 0}}, {false, {}, {100, 10}}, 27.52, {{0, 0}, {50, 0}, {50, 10}, {100, 10}}},
        // ... one corner once the cross distance reaches the stub length.
        {{false, {}, {0, 0}}, {false, {}, {100, 30}}, 27.52, {{0, 0}, {100, 0}, {100, 30}}},
        // A directed start pointing away from the target turns back after its stub.
        {{true, {0, -1}, {0, 0}}, {false, {}, {50, 100}}, 20, {{0, 0}, {0, -20}, {50, -20}, {50, 100}}},
        // Start down, end entering from the left: one middle corner.
        {{true, {0, 1}, {0, 0}}, {true, {-1, 0}, {100, 100}}, 10, {{0, 0}, {0, 100}, {100, 100}}},
        // Both vertical, facing away from each other.
        {{true, {0, 1}, {0, 0}}, {true, {0, 1}, {100, 0}}, 10, {{0, 0}, {0, 10}, {100, 10}, {100, 0}}},
        // Coinciding free ends stay one point.
        {{false, {}, {5, 5}}, {false, {}, {5, 5}}, 10, {{5, 5}}},
    };
    for (const auto& c : cases) EXPECT_EQ(elbow_route_points(c.s, c.e, c.stub), c.expected);
}

TEST(ElbowRoute, NoDuplicateOrStraightThroughPoints) {
    for (double y : {0.0, 0.005, 3.0, -40.0}) {
        for (Point ed : {Point{-1, 0}, Point{0, 1}, Point{1, 0}, Point{0, -1}}) {
            auto pts = elbow_route_points({true, {1, 0}, {0, 0}}, {true, ed, {60, y}}, 20);
            for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_GE(distance(pts[i], pts[i - 1]), 0.01);
            for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
                Point a = pts[i + 1] - pts[i], b = pts[i] - pts[i - 1];
                EXPECT_FALSE(dot(a, b) >= 0 && std::fabs(cross(a, b)) < 0.01);
            }
            // Axis-parallel segments, up to the merging tolerance.
            for (std::size_t i = 1; i < pts.size(); ++i) {
                Point d = pts[i] - pts[i - 1];
                EXPECT_LT(std::min(std::fabs(d.x), std::fabs(d.y)), 0.01);
            }
        }
    }
}

TEST(ElbowPolyline, CornerRadiusFollowsTheShorterSegment) {
    EXPECT_EQ(elbow_corner_radius(3), 12);
    EXPECT_EQ(elbow_corner_radius(1), 8);
    EXPECT_EQ(elbow_corner_radius(10), 24);
    EXPECT_NEAR(elbow_stub_length(3), 27.52, 1e-12);

    SceneObject free = line(1, {0, 0}, {100, 10}, false, 3);
    arrow_of(free).elbow = true;
    std::vector<SceneObject> scene{free};
    auto path = elbow_polyline(free, scene);
    ASSERT_TRUE(path);
    // Corners (50, 0) and (50, 10): each rounded by a 9-point curve of radius 5.
    ASSERT_EQ(path->size(), 2u + 9 + 9);
    EXPECT_EQ((*path)[1], (Point{45, 0}));
    EXPECT_EQ((*path)[9], (Point{50, 5}));
    EXPECT_EQ(path->back(), (Point{100, 10}));

    arrow_of(scene[0]).to = {100, 0.8};
    path = elbow_polyline(scene[0], scene);
    std::vector<Point> sharp{{0, 0}, {50, 0}, {50, 0.8}, {100, 0.8}};
    EXPECT_EQ(*path, sharp);

    EXPECT_FALSE(elbow_polyline(line(1, {0, 0}, {1, 1}), scene));
}

TEST(AlignPort, SlidesOnlyWithinReachAndSide) {
    SceneObject box = rect(1, 0, 0, 100, 100);
    EndPort port = side_port(box, {200, 60}, 2);
    EXPECT_TRUE(port.has_direction);
    EXPECT_EQ(port.direction, (Point{1, 0}));
    EXPECT_EQ(port.point, (Point{102, 50}));

    EndPort p = port;
    EXPECT_TRUE(align_port(p, &box, {200, 60}, 24));
    EXPECT_EQ(p.point, (Point{102, 60}));
    p = port;
    EXPECT_TRUE(align_port(p, &box, {200, 74}, 24));  // reach is inclusive
    p = port;
    EXPECT_FALSE(align_port(p, &box, {200, 80}, 24));  // too far to the side
    EXPECT_FALSE(align_port(p, &box, {102, 60}, 24));  // not strictly ahead
    EXPECT_FALSE(align_port(p, nullptr, {200, 60}, 24));
    EXPECT_EQ(p.point, port.point);

    // Within reach but beyond the side's extent.
    SceneObject small = rect(2, 0, 0, 100, 10);
    EndPort sp = side_port(small, {200, 5}, 0);
    EXPECT_FALSE(align_port(sp, &small, {200, 20}, 24));

    // A rotated object never slides.
    SceneObject turned = box;
    turned.rotation = 0.1;
    EndPort tp = side_port(turned, {200, 60}, 2);
    EXPECT_FALSE(align_port(tp, &turned, {200, 60}, 24));
}

TEST(SidePort, PicksTheFacingSide) {
    SceneObject box = rect(1, 0, 0, 100, 50);
    struct Case {
        Point toward;
        Point direction, point;
    } cases[] = {
        {{200, 25}, {1, 0}, {100, 25}}, {{-200, 25}, {-1, 0}, {0, 25}}, {{50, 100}, {0, 1}, {50, 50}},
        {{50, -100}, {0, -1}, {50, 0}}, {{50, 25}, {0, 1}, {50, 50}},  // the centre itself: ties go down
        {{100, 50}, {0, 1}, {50, 50}},                                 // a corner: ties go to the vertical axis
    };
    for (const auto& c : cases) {
        EndPort p = side_port(box, c.toward, 0);
        EXPECT_EQ(p.direction, c.direction) << c.toward.x << "," << c.toward.y;
        EXPECT_EQ(p.point, c.point) << c.toward.x << "," << c.toward.y;
    }
}

TEST(ConnectorRoute, BetweenTwoShapes) {
    std::vector<SceneObject> scene{rect(1, 0, 0, 100, 100, 2), rect(2, 300, 0, 400, 100, 2),
                                   line(3, {0, 0}, {0, 0}, true, 2)};
    Arrow& a = arrow_of(scene[2]);
    a.elbow = true;
    a.start = EndAttachment{1, 1, 0};
    a.end = EndAttachment{2, -1, 0};
    auto route = connector_route(scene[2], scene);
    ASSERT_TRUE(route);
    // Start margin: half (1) + target half width (1); end margin: 0 + max(1 - 1, 0).
    EXPECT_EQ(route->start.point, (Point{102, 50}));
    EXPECT_EQ(route->end.point, (Point{300, 50}));
    auto ends = arrow_endpoints(scene[2], scene);
    EXPECT_EQ(ends->from, (Point{102, 50}));
    EXPECT_EQ(ends->to, (Point{300, 50}));
    // Its visual box is the straight path between the ports.
    EXPECT_EQ(object_visual_bounds(scene[2], scene), (Box{102, 50, 300, 50}));

    // A connector attached to itself finds no target.
    a.start = EndAttachment{3, 1, 0};
    a.end.reset();
    route = connector_route(scene[2], scene);
    EXPECT_FALSE(route->start.has_direction);
    EXPECT_FALSE(connector_route(scene[0], scene));
}

TEST(ObjectVisualBounds, UsesResolvedEnds) {
    std::vector<SceneObject> scene{rect(1, 100, 0, 200, 100, 4), line(2, {0, 50}, {90, 50}, false, 4)};
    arrow_of(scene[1]).end = EndAttachment{1, -1, 0};
    arrow_of(scene[1]).bend = {0, 0.5};
    // Resolved end (96, 50); the bulge reaches 48 px up (across turns left of the segment).
    expect_box_near(object_visual_bounds(scene[1], scene), {0, 50, 96, 98});
    SceneObject r = rect(3, 0, 0, 10, 10);
    r.rotation = std::numbers::pi / 4;
    expect_box_near(object_visual_bounds(r, scene), rotated_object_bounds(r));
}

}  // namespace object_geometry_test
}  // namespace qv
