/*
 * Tests the canvas drawing primitives (rectangle, ellipse, line and path fills and strokes), how
 * transforms and rotation combine, fill_path_except with holes, the path builders, and the helpers
 * that turn captured BGRA images into frames. Most cases go through run, which draws each case on
 * a fresh white 64x64 pixmap through a Canvas and then checks exact pixels. Rotation is always
 * rebuilt from the canvas's base transform, and the fill_path_except tests check that skipping
 * far-off holes gives the same bytes as cutting every one.
 */
#include "raster/canvas/primitives.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "raster/canvas/pixmap.h"
#include "raster/support/pixels.h"
#include "raster/text/text_engine.h"
#include "support/fonts/fonts.h"
#include "support/numbers.h"

namespace qv {
namespace {

using test::at;
using test::inf;
using test::nan;
using test::Rgba;
constexpr Rgba white{255, 255, 255, 255};
// The same colour as `paint` at full opacity. Unblended pixels must equal it exactly.
constexpr Rgba red{220, 20, 60, 255};
// Fields are opacity then red, green, blue, as with_opacity shows.
constexpr DrawColor paint{1.0f, 220, 20, 60};

Pixmap white_pixmap(std::uint32_t w = 64, std::uint32_t h = 64) { return test::white_pixmap(w, h); }

struct Probe {
    std::uint32_t x, y;
    Rgba expected;
};

// One named drawing plus the pixels that must hold given colours afterwards.
struct Case {
    const char* name;
    std::function<void(Canvas&)> draw;
    std::vector<Probe> probes;
};

void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from white, so one case's drawing never shows in the next.
        Pixmap pixmap = white_pixmap();
        {
            Canvas canvas(test::shared_engine(), pixmap);
            c.draw(canvas);
        }
        for (const Probe& p : c.probes) EXPECT_EQ(at(pixmap, p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
    }
}

DrawColor with_opacity(float opacity) { return {opacity, paint.r, paint.g, paint.b}; }

// The probes show that a rect's four numbers are two corners: {10, 10, 30, 20} covers (10,10) to
// (29,19), and (31,15) stays white. Ellipse arguments are centre then radii, so rx 20 reaches x
// 12..52.
TEST(Primitives, FillsPaintExactColoursInsideAndNothingOutside) {
    run({
        {"rect",
         [](Canvas& c) {
             fill_rect(c, {10, 10, 30, 20}, paint);
         },
         {{15, 15, red}, {10, 10, red}, {29, 19, red}, {5, 5, white}, {31, 15, white}, {15, 21, white}}},
        {"ellipse",
         [](Canvas& c) { fill_ellipse(c, paint, 32, 32, 20, 8); },
         {{32, 32, red}, {15, 32, red}, {32, 26, red}, {32, 42, white}, {52, 40, white}, {14, 24, white}}},
        {"rounded rect",
         [](Canvas& c) {
             fill_rounded_rect(c, {10, 10, 50, 50}, paint, 12);
         },
         {{30, 30, red}, {11, 30, red}, {30, 48, red}, {11, 11, white}, {48, 48, white}}},
        {"path under its own transform",
         [](Canvas& c) { fill_path(c, rounded_rect_path(0, 0, 10, 10, 0), paint, Transform::translate(20, 5)); },
         {{25, 10, red}, {5, 10, white}, {25, 2, white}}},
        {"path under the canvas transform and its own",
         [](Canvas& c) {
             // The path's own translation is applied first and the canvas scale after it: 0..5
             // moves to 10..15, then doubles to 20..30, which the probes bracket at 19 and 31.
             c.transform = Transform::scale(2, 2);
             fill_path(c, rounded_rect_path(0, 0, 5, 5, 0), paint, Transform::translate(10, 10));
         },
         {{25, 25, red}, {21, 21, red}, {29, 29, red}, {19, 25, white}, {31, 25, white}}},
    });
}

// Opacity is clamped to 0..1, so 1.7 paints as 1 and -0.2 paints nothing; a NaN opacity draws
// nothing for fills and strokes alike.
TEST(Primitives, OpacityIsClampedAndNaNDrawsNothing) {
    run({
        {"opacity 1.7 paints as 1",
         [](Canvas& c) {
             fill_rect(c, {0, 0, 64, 64}, with_opacity(1.7f));
         },
         {{30, 30, red}}},
        {"opacity 0",
         [](Canvas& c) {
             fill_rect(c, {0, 0, 64, 64}, with_opacity(0.0f));
         },
         {{30, 30, white}}},
        {"opacity -0.2",
         [](Canvas& c) {
             fill_rect(c, {0, 0, 64, 64}, with_opacity(-0.2f));
         },
         {{30, 30, white}}},
        {"opacity NaN",
         [](Canvas& c) {
             fill_rect(c, {0, 0, 64, 64}, with_opacity(std::nanf("")));
         },
         {{30, 30, white}}},
        {"opacity NaN stroke",
         [](Canvas& c) { stroke_line(c, with_opacity(std::nanf("")), 0, 30, 64, 30, 8); },
         {{30, 30, white}}},
    });
}

TEST(Primitives, HalfOpacityBlendsHalfway) {
    Pixmap pixmap = white_pixmap();
    {
        Canvas canvas(test::shared_engine(), pixmap);
        fill_rect(canvas, {0, 0, 64, 64}, with_opacity(0.5f));
    }
    // Alpha 128 of (220, 20, 60) over white, within the rasteriser's rounding.
    const Rgba expected{238, 138, 158, 255};
    const Rgba got = at(pixmap, 30, 30);
    // Each channel may be off by one from the exact blend.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1) << i;
}

// Each case gives a shape that cannot be drawn, and the pixmap must stay white. The rects use
// corners, so x1 < x0, y1 < y0 or x1 == x0 leave no area. A span of -3e38..3e38 is wider than the
// largest float.
TEST(Primitives, ShapesThatCannotBeDrawnDrawNothing) {
    run({
        {"inverted rect",
         [](Canvas& c) {
             fill_rect(c, {30, 10, 10, 20}, paint);
         },
         {{20, 15, white}}},
        {"upside-down rect",
         [](Canvas& c) {
             fill_rect(c, {10, 30, 30, 10}, paint);
         },
         {{20, 20, white}}},
        {"empty rect",
         [](Canvas& c) {
             fill_rect(c, {10, 10, 10, 40}, paint);
         },
         {{10, 20, white}, {9, 20, white}}},
        {"NaN rect",
         [](Canvas& c) {
             fill_rect(c, {nan, 0, 64, 64}, paint);
         },
         {{20, 20, white}}},
        {"infinite rect",
         [](Canvas& c) {
             fill_rect(c, {-inf, 0, 64, 64}, paint);
         },
         {{20, 20, white}}},
        {"size overflows single precision",
         [](Canvas& c) {
             fill_rect(c, {-3e38, 0, 3e38, 64}, paint);
         },
         {{20, 20, white}}},
        {"negative radius ellipse", [](Canvas& c) { fill_ellipse(c, paint, 32, 32, -10, 10); }, {{32, 32, white}}},
        {"negative radius stroked ellipse",
         [](Canvas& c) { stroke_ellipse(c, paint, 32, 32, 10, -10, 4); },
         {{22, 32, white}}},
        {"negative width", [](Canvas& c) { stroke_line(c, paint, 0, 32, 64, 32, -4); }, {{32, 32, white}}},
        {"NaN width",
         [](Canvas& c) {
             stroke_rect(c, {10, 10, 50, 50}, paint, nan);
         },
         {{10, 30, white}}},
        {"NaN point", [](Canvas& c) { stroke_line(c, paint, 0, 32, nan, 32, 4); }, {{10, 32, white}}},
        {"no path", [](Canvas& c) { fill_path(c, std::nullopt, paint, {}); }, {{10, 32, white}}},
        {"lone point",
         [](Canvas& c) {
             // A single point has no segment, so even round caps draw nothing.
             const Point p[] = {{32, 32}};
             stroke_path(c, polyline_path(p, false), paint, {8, 4, LineCap::Round, LineJoin::Round});
         },
         {{32, 32, white}}},
    });
}

TEST(Primitives, StrokesCoverTheirOutlineOnly) {
    run({
        {"rect outline",
         [](Canvas& c) {
             // A pen 4 wide straddles the edge at x 10, covering about 8..11, so (11,30) is red
             // while (14,30) and (5,30) stay white.
             stroke_rect(c, {10, 10, 50, 50}, paint, 4);
         },
         {{10, 30, red}, {11, 30, red}, {30, 9, red}, {50, 50, red}, {30, 30, white}, {5, 30, white}, {14, 30, white}}},
        {"line",
         [](Canvas& c) { stroke_line(c, paint, 5, 32, 60, 32, 6); },
         {{30, 30, red}, {30, 33, red}, {30, 36, white}, {2, 32, white}, {62, 32, white}}},
        {"ellipse outline",
         [](Canvas& c) { stroke_ellipse(c, paint, 32, 32, 20, 20, 4); },
         {{12, 32, red}, {32, 52, red}, {32, 32, white}, {5, 5, white}}},
        {"under a scale the pen scales too",
         [](Canvas& c) {
             // The line at y 8 lands on y 32 and its width of 2 becomes 8, covering about 28..35,
             // which the probes at 27 and 37 bracket.
             c.transform = Transform::scale(4, 4);
             stroke_line(c, paint, 1, 8, 15, 8, 2);
         },
         {{30, 29, red}, {30, 35, red}, {30, 27, white}, {30, 37, white}}},
    });
}

// Shapes with coordinates far outside the pixmap must still paint the part that lands on it, and
// paint nothing when none does.
TEST(Primitives, FarCoordinatesStillDrawTheVisiblePart) {
    run({
        {"huge rect",
         [](Canvas& c) {
             fill_rect(c, {-1e9, -1e9, 1e9, 1e9}, paint);
         },
         {{0, 0, red}, {63, 63, red}, {31, 17, red}}},
        {"band from far left to far right",
         [](Canvas& c) {
             fill_rect(c, {-1e12, 10, 1e12, 20}, paint);
         },
         {{0, 15, red}, {63, 15, red}, {30, 25, white}, {30, 5, white}}},
        {"long line",
         [](Canvas& c) { stroke_line(c, paint, -1e9, 32, 1e9, 32, 4); },
         {{0, 31, red}, {63, 32, red}, {30, 40, white}}},
        {"huge circle",
         [](Canvas& c) { fill_ellipse(c, paint, 32, 1e8 + 10, 1e8, 1e8); },
         {{32, 20, red}, {0, 40, red}, {32, 5, white}}},
        {"huge circle outline",
         [](Canvas& c) { stroke_ellipse(c, paint, 32, 1e8 + 32, 1e8, 1e8, 6); },
         {{32, 32, red}, {5, 32, red}, {32, 25, white}, {32, 40, white}}},
        {"shape entirely far away", [](Canvas& c) { fill_ellipse(c, paint, 5e9, 5e9, 10, 10); }, {{32, 32, white}}},
        {"canvas moved far away and back",
         [](Canvas& c) {
             // Translating by -3e7 brings the rect at x 3e7..3e7+16 back to 0..16.
             c.transform = Transform::translate(-3e7f, 0);
             fill_rect(c, {3e7, 0, 3e7 + 16, 16}, paint);
         },
         {{4, 4, red}, {20, 4, white}}},
    });
}

// A NaN, singular or infinite transform draws nothing itself, and the next valid transform or
// rotation draws normally.
TEST(Primitives, ABadTransformNeverSpoilsLaterDrawing) {
    run({
        {"NaN rotation then none",
         [](Canvas& c) {
             set_rotation(c, Rotation{32, 32, nan});
             fill_rect(c, {0, 0, 64, 64}, paint);
             stroke_line(c, paint, 0, 0, 64, 64, 10);
             set_rotation(c, std::nullopt);
             fill_rect(c, {10, 10, 20, 20}, paint);
         },
         {{15, 15, red}, {40, 40, white}, {5, 60, white}}},
        {"singular transform then identity",
         [](Canvas& c) {
             c.transform = Transform::scale(0, 0);
             stroke_rect(c, {0, 0, 64, 64}, paint, 4);
             fill_rect(c, {0, 0, 64, 64}, paint);
             c.transform = {};
             fill_rect(c, {10, 10, 20, 20}, paint);
         },
         {{15, 15, red}, {40, 40, white}, {0, 0, white}}},
        {"infinite transform then a valid rotation",
         [](Canvas& c) {
             c.transform = Transform::translate(std::numeric_limits<float>::infinity(), 0);
             stroke_line(c, paint, 0, 32, 64, 32, 4);
             set_rotation(c, Rotation{32, 32, 0});
             fill_rect(c, {10, 10, 20, 20}, paint);
         },
         {{15, 15, red}, {30, 32, white}}},
    });
}

// With y pointing down, a clockwise quarter turn about (32,32) takes the point right of the
// centre, (48,32), to (32,48) below it.
TEST(Primitives, RotationTurnsClockwiseAboutTheCentre) {
    run({
        {"quarter turn makes a horizontal bar vertical",
         [](Canvas& c) {
             set_rotation(c, Rotation{32, 32, std::numbers::pi / 2});
             fill_rect(c, {12, 30, 52, 34}, paint);
         },
         {{32, 16, red}, {32, 48, red}, {16, 32, white}, {48, 32, white}}},
        {"a point right of the centre moves below it",
         [](Canvas& c) {
             set_rotation(c, Rotation{32, 32, std::numbers::pi / 2});
             fill_rect(c, {44, 30, 52, 34}, paint);
         },
         {{32, 48, red}, {32, 16, white}}},
    });
}

// set_rotation composes on base_transform, not on the current transform, so calls do not pile up.
// Passing nullopt restores the base, and angle 0 gives it back within rounding.
TEST(Primitives, SetRotationStartsFromTheBaseTransform) {
    Pixmap pixmap = white_pixmap();
    Canvas canvas(test::shared_engine(), pixmap, Transform::translate(5, 7), Transform::translate(5, 7));
    set_rotation(canvas, Rotation{10, 10, 1.0});
    EXPECT_NE(canvas.transform, canvas.base_transform);
    set_rotation(canvas, std::nullopt);
    EXPECT_EQ(canvas.transform, Transform::translate(5, 7));
    set_rotation(canvas, Rotation{10, 10, 0.0});
    EXPECT_NEAR(canvas.transform.sx, 1, 1e-6);
    EXPECT_NEAR(canvas.transform.kx, 0, 1e-6);
    EXPECT_NEAR(canvas.transform.tx, 5, 1e-5);
    EXPECT_NEAR(canvas.transform.ty, 7, 1e-5);
    // Products apply the right operand first.
    const Transform t = Transform::translate(10, 0) * Transform::scale(2, 2);
    // Worked example: scaling (1,1) by 2 gives (2,2), then translating by 10 gives x 12.
    EXPECT_EQ(t.map_x(1, 1), 12);
}

// Holes wholly away from the path are not built, and the fill comes out as when every hole
// is cut out: random paths and holes, across the path's edges, a pixel or two off them, far
// away, turned, scaled, drawn in bands with a scratch mask and on the whole pixmap.
TEST(FillPathExcept, SkippingHolesAwayFromThePathChangesNoPixel) {
    // The fixed seed makes every run draw the same 300 rounds.
    std::mt19937_64 random(36);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto polygon = [&](Point c, double rx, double ry, double turn, int sides) {
        std::vector<Point> points;
        for (int k = 0; k < sides; ++k) {
            const double a = turn + 2 * std::numbers::pi * k / sides;
            points.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
        }
        return points;
    };
    std::size_t skipped_cases = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const Point centre{uniform(10, 90), uniform(10, 70)};
        const double rx = uniform(1, 30), ry = uniform(1, 30), turn = uniform(0, 7);
        // The owner is a turned polygon with 3 to 32 sides, centred well inside the 128x96 pixmap.
        const std::vector<Point> owner = polygon(centre, rx, ry, turn, int(random() % 30) + 3);
        std::vector<std::vector<Point>> holes;
        // Each round adds 0 to 11 holes.
        for (int k = int(random() % 12); k > 0; --k) {
            // About the owner's box edge, the hole's reach a little either side of it.
            const double hr = uniform(0.5, 12),
                         side = rx + hr + std::array{-3.0, -1.0, 0.0, 0.5, 1.5, 2.5, 40.0}[random() % 7];
            const double a = uniform(0, 7);
            holes.push_back(polygon({centre.x + side * std::cos(a), centre.y + side * std::sin(a)}, hr,
                                    hr * uniform(0.3, 2), uniform(0, 7), int(random() % 8) + 3));
        }
        // One round in ten also gets a hole with a NaN point, which must be ignored both ways.
        if (random() % 10 == 0) holes.push_back({{nan, 1}, {3, 4}, {5, 6}});
        Transform transform = Transform::identity();
        if (random() % 2) transform = Transform::translate(float(uniform(-20, 20)), float(uniform(-20, 20)));
        if (random() % 3 == 0)
            transform = transform * Transform::scale(float(uniform(0.5, 2.5)), float(uniform(0.5, 2.5)));
        const bool turned = random() % 3 == 0, banded = random() % 2;
        const DrawColor colour{float(uniform(0.3, 1)), 220, 20, 60};
        auto draw = [&](bool every_hole) {
            Pixmap pixmap = white_pixmap(128, 96);
            CoverageMask scratch;
            // Banded drawing covers the 96 rows in three 32-row passes that share one scratch
            // mask; otherwise one pass covers all rows.
            for (std::uint32_t first = 0; first < 96; first += banded ? 32 : 96) {
                PixelCanvas canvas(pixmap, scratch, transform, transform);
                if (banded) {
                    canvas.set_rows(first, 32);
                    canvas.mask_scratch = &scratch;
                }
                if (turned) set_rotation(canvas, Rotation{centre.x, centre.y, 0.7});
                // With every_hole false the call may skip holes away from the path; with true it
                // builds each one. Both must give identical bytes.
                fill_path_except(canvas, polyline_path(std::span<const Point>(owner), true), holes, colour, every_hole);
            }
            return pixmap;
        };
        const Pixmap fast = draw(false), plain = draw(true);
        ASSERT_EQ(fast.pixels, plain.pixels);
        skipped_cases += !holes.empty();
    }
    // Rounds with no holes test nothing about skipping, so most of the 300 must have had some.
    EXPECT_GT(skipped_cases, 200u);
}

TEST(FillPathExcept, CutsTheHolesOut) {
    const std::vector<Point> square{{20, 20}, {40, 20}, {40, 40}, {20, 40}};
    const std::vector<Point> everything{{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    const std::vector<Point> invalid{{nan, 1}, {3, 4}, {5, 6}};
    run({
        {"one hole",
         [&](Canvas& c) {
             // The hole square spans 20..40, so (30,30) and (22,38) are cut while (15,15) inside
             // the path stays red.
             fill_path_except(c, rounded_rect_path(10, 10, 50, 50, 0), {&square, 1}, paint);
         },
         {{15, 15, red}, {45, 30, red}, {30, 30, white}, {22, 38, white}, {5, 5, white}}},
        {"no holes is a plain fill",
         [&](Canvas& c) { fill_path_except(c, rounded_rect_path(10, 10, 50, 50, 0), {}, paint); },
         {{30, 30, red}, {5, 5, white}}},
        {"a hole over everything",
         [&](Canvas& c) {
             fill_path_except(c, rounded_rect_path(10, 10, 50, 50, 0), {&everything, 1}, paint);
         },
         {{30, 30, white}, {11, 11, white}}},
        {"holes that are no paths",
         [&](Canvas& c) {
             // A hole with a NaN point is dropped and the path fills as if there were no hole.
             fill_path_except(c, rounded_rect_path(10, 10, 50, 50, 0), {&invalid, 1}, paint);
         },
         {{30, 30, red}, {11, 11, red}}},
        {"holes under the canvas transform",
         [&](Canvas& c) {
             // The canvas transform moves the hole too, to x 30..50, so (35,30) is cut while
             // (25,30) is not.
             c.transform = Transform::translate(10, 0);
             fill_path_except(c, rounded_rect_path(0, 10, 40, 50, 0), {&square, 1}, paint);
         },
         {{25, 30, red}, {35, 30, white}}},
        {"path beyond the pixmap",
         [&](Canvas& c) {
             fill_path_except(c, rounded_rect_path(-1e9, -1e9, 1e9, 1e9, 0), {&square, 1}, paint);
         },
         {{0, 0, red}, {63, 63, red}, {30, 30, white}}},
    });
}

// The coverage mask lives on the engine. A second pixmap of the same size reuses its storage,
// shown by the same data pointer, without keeping the first call's hole. A new pixmap size makes
// the mask take that size.
TEST(FillPathExcept, ReusesOneMaskPerPixmapSize) {
    TextEngine engine = test::fresh_engine();
    const std::vector<Point> first_hole{{20, 20}, {40, 20}, {40, 40}, {20, 40}};
    const std::vector<Point> far_hole{{0, 0}, {2, 0}, {2, 2}};
    Pixmap a = white_pixmap();
    {
        Canvas canvas(engine, a);
        fill_path_except(canvas, rounded_rect_path(10, 10, 50, 50, 0), {&first_hole, 1}, paint);
    }
    ASSERT_TRUE(engine.coverage_mask);
    const std::uint8_t* mask_bytes = engine.coverage_mask->bytes.data();
    Pixmap b = white_pixmap();
    {
        Canvas canvas(engine, b);
        fill_path_except(canvas, rounded_rect_path(25, 25, 35, 35, 0), {&far_hole, 1}, paint);
    }
    EXPECT_EQ(engine.coverage_mask->bytes.data(), mask_bytes);
    EXPECT_EQ(at(b, 30, 30), red);  // not cut by the first call's hole
    Pixmap c = white_pixmap(32, 16);
    {
        Canvas canvas(engine, c);
        fill_path_except(canvas, rounded_rect_path(0, 0, 32, 16, 0), {&far_hole, 1}, paint);
    }
    EXPECT_EQ(engine.coverage_mask->width, 32u);
    EXPECT_EQ(engine.coverage_mask->height, 16u);
    EXPECT_EQ(at(c, 20, 8), red);
}

TEST(Paths, BuildersRefuseWhatCannotBeDrawn) {
    const Point one[] = {{3, 4}};
    // An empty point list gives no path whether open or closed, and one open point gives none
    // either.
    EXPECT_FALSE(polyline_path(std::span<const Point>{}, false));
    EXPECT_FALSE(polyline_path(std::span<const Point>{}, true));
    EXPECT_FALSE(polyline_path(one, false));
    auto closed_point = polyline_path(one, true);
    ASSERT_TRUE(closed_point);
    // One closed point still gives a path: a move followed by a close.
    EXPECT_EQ(closed_point->verbs, (std::vector<PathVerb>{PathVerb::Move, PathVerb::Close}));
    const Point with_nan[] = {{0, 0}, {nan, 1}};
    EXPECT_FALSE(polyline_path(with_nan, false));
    const Point triangle[] = {{0, 0}, {4, 0}, {0, 4}};
    auto closed = polyline_path(triangle, true);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->verbs.back(), PathVerb::Close);
    // A closed triangle gives one verb per point plus the close.
    EXPECT_EQ(closed->verbs.size(), 4u);
}

TEST(Paths, RoundedRectClampsItsRadius) {
    struct Case {
        double radius;
        float first_x;  // where the path starts: x0 + r
    };
    // For a 100x20 rect the radius is clamped to half the short side, 10. A negative radius gives
    // 0, and NaN gives the clamp's 10.
    for (const Case& c : {Case{50, 10}, Case{10, 10}, Case{4, 4}, Case{0, 0}, Case{-5, 0}, Case{nan, 10}}) {
        SCOPED_TRACE(c.radius);
        auto path = rounded_rect_path(0, 0, 100, 20, c.radius);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->points.front().x, c.first_x);
        EXPECT_EQ(path->points.front().y, 0);
        // The verb count is 10 whatever the radius, even 0.
        EXPECT_EQ(path->verbs.size(), 10u);
    }
    // A radius of half the short side makes a stadium: the side lines shrink to nothing.
    auto stadium = rounded_rect_path(0, 0, 100, 20, 1e9);
    ASSERT_TRUE(stadium);
    EXPECT_EQ(stadium->points[4].y, 10);  // end of the first arc: (x1, y0 + r)
    EXPECT_EQ(stadium->points[5].y, 10);  // the right side's line has length 0
}

TEST(CaptureToRgba, RefusesMalformedImagesAndForcesAlpha) {
    const std::string error = "Invalid BGRA image dimensions or buffer length";
    struct Case {
        std::uint32_t width, height;
        std::ptrdiff_t length_delta;
    };
    // Zero width, zero height, and a length one byte short or long are each refused with the same
    // message. The byte length is 4 × width × height plus the delta, so the short case has 63
    // bytes.
    for (const Case& c : {Case{0, 4, 0}, Case{4, 0, 0}, Case{4, 4, -1}, Case{4, 4, 1}}) {
        BgraImage image{c.width, c.height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(4 * c.width * c.height + c.length_delta))};
        auto result = capture_to_rgba(image);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), error);
    }
    // 536,870,912 × 4 is 2^31 bytes. This image, with no pixels at all, is refused with the same
    // message.
    BgraImage too_wide{536'870'912, 1, {}};
    ASSERT_FALSE(capture_to_rgba(too_wide));
    EXPECT_EQ(capture_to_rgba(too_wide).error().display(), error);

    BgraImage one{1, 1, {0x10, 0x20, 0x30, 0x00}};
    auto converted = capture_to_rgba(one);
    ASSERT_TRUE(converted);
    // The bytes keep BGRA order and only alpha is forced to 0xFF, so reading the result as RGBA
    // swaps red and blue.
    EXPECT_EQ(converted->pixels, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(at(*converted, 0, 0), (Rgba{0x30, 0x20, 0x10, 0xFF}));

    Pixmap back{1, 1, {1, 2, 3, 7}};
    // The conversion back forces alpha to 255 as well.
    EXPECT_EQ(pixmap_to_bgra(back).pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

TEST(PrepareFrameBuffer, ForcesAlphaInPlaceAndCopiesEveryPixel) {
    // Sizes on one thread, and one large enough to be shared out, with a count of pixels
    // that leaves a tail shorter than a vector.
    for (auto [width, height] : {std::pair{3u, 5u}, std::pair{1283u, 1031u}}) {
        BgraImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
        // Adding i>>9 changes the pattern every 512 bytes, so a slice copied to the wrong place
        // shows up.
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(i * 31 + (i >> 9));
        std::vector<std::uint8_t> expected = image.pixels;
        for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
        Pixmap frame{2, 2, std::vector<std::uint8_t>(16, 9)};  // too small: replaced
        // The alpha is forced in the image itself, the 2x2 frame is replaced by one of the image's
        // size, and both must hold the same bytes.
        ASSERT_TRUE(prepare_frame_buffer(image, frame));
        EXPECT_EQ(image.pixels, expected) << width;
        EXPECT_EQ(frame.pixels, expected) << width;
        EXPECT_EQ(frame.width, width);
        EXPECT_EQ(frame.height, height);
    }
    BgraImage malformed{4, 4, std::vector<std::uint8_t>(63)};
    Pixmap untouched{1, 1, {1, 2, 3, 4}};
    // A malformed image is refused before the frame is touched.
    EXPECT_FALSE(prepare_frame_buffer(malformed, untouched));
    EXPECT_EQ(untouched.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// Every pixel's bytes say where it came from, so a row moved to the wrong place shows; the
// alpha byte is not 255, so an alpha left unforced shows too.
BgraImage numbered(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y) {
    BgraImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t row = 0; row < h; ++row)
        for (std::uint32_t col = 0; col < w; ++col) {
            std::uint8_t* p = &image.pixels[(std::size_t{row} * w + col) * 4];
            p[0] = std::uint8_t(col);
            p[1] = std::uint8_t(row);
            p[2] = std::uint8_t(col * 7 + row);
            p[3] = std::uint8_t(col + row);
        }
    image.x = x;
    image.y = y;
    return image;
}

// Cropping happens in place: the image becomes the part, its origin moves by the part's offset,
// and the frame receives the same bytes with alpha forced.
TEST(CropToFrameBuffer, KeepsExactlyThePartInBothAndMovesTheOrigin) {
    struct Case {
        std::uint32_t w, h;
        PixelRect part;
        std::int32_t x, y;
        std::int32_t want_x, want_y;
    };
    // Worked case: origin (10,-4) plus part offset (2,1) gives (12,-3). At INT32_MAX-1, adding 3
    // saturates at INT32_MAX.
    const Case cases[] = {
        {7, 5, {2, 1, 3, 3}, 10, -4, 12, -3},                  // inside, offset on both axes
        {7, 5, {0, 0, 7, 5}, 0, 0, 0, 0},                      // the whole image
        {7, 5, {6, 4, 1, 1}, 0, 0, 6, 4},                      // the last pixel
        {8, 3, {0, 2, 8, 1}, 0, 0, 0, 2},                      // the last row, full width
        {5, 6, {3, 0, 2, 6}, INT32_MAX - 1, 0, INT32_MAX, 0},  // the origin saturates
        // Large enough to be shared out between threads, rows overlapping where they land.
        {1500, 1100, {100, 37, 1283, 1031}, 0, 0, 100, 37},
        {1500, 1100, {217, 0, 1283, 1100}, 0, 0, 217, 0},
    };
    for (const Case& c : cases) {
        const BgraImage whole = numbered(c.w, c.h, c.x, c.y);
        BgraImage image = whole;
        Pixmap frame{2, 2, std::vector<std::uint8_t>(16, 9)};
        ASSERT_TRUE(crop_to_frame_buffer(image, c.part, frame)) << c.part.x << "," << c.part.y;
        EXPECT_EQ(image.width, c.part.width);
        EXPECT_EQ(image.height, c.part.height);
        EXPECT_EQ(image.x, c.want_x);
        EXPECT_EQ(image.y, c.want_y);
        EXPECT_EQ(frame.width, c.part.width);
        EXPECT_EQ(frame.height, c.part.height);
        ASSERT_TRUE(image.length_matches());
        std::vector<std::uint8_t> expected;
        for (std::uint32_t row = 0; row < c.part.height; ++row) {
            // Builds the expected bytes from the uncropped copy, row part.y + row starting at
            // column part.x.
            const std::uint8_t* from = &whole.pixels[(std::size_t{c.part.y + row} * c.w + c.part.x) * 4];
            expected.insert(expected.end(), from, from + std::size_t{c.part.width} * 4);
        }
        for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
        EXPECT_TRUE(image.pixels == expected) << "case " << c.part.x << "," << c.part.y;
        EXPECT_TRUE(frame.pixels == expected) << "case " << c.part.x << "," << c.part.y;
    }
}

TEST(CropToFrameBuffer, RefusesAPartOutsideAndChangesNeither) {
    // The parts refused are a zero width, x 5 + 3 past width 7, y 3 + 3 past height 5, and an x of
    // UINT32_MAX.
    const PixelRect refused[] = {{0, 0, 0, 3}, {5, 0, 3, 1}, {0, 3, 1, 3}, {UINT32_MAX, 0, 2, 1}};
    for (PixelRect part : refused) {
        BgraImage image = numbered(7, 5, 3, 4);
        const BgraImage before = image;
        Pixmap frame{1, 1, {1, 2, 3, 4}};
        EXPECT_FALSE(crop_to_frame_buffer(image, part, frame)) << part.x << "," << part.y;
        // A refused crop leaves the image and the frame exactly as they were.
        EXPECT_EQ(image, before);
        EXPECT_EQ(frame.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    }
}

}  // namespace
}  // namespace qv
