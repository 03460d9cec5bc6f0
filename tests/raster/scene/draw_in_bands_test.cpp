// A frame may be drawn in bands of rows, each on a canvas of its own (and on a thread of its
// own): every band must hold exactly the pixels one pass over the whole pixmap gives it.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/canvas/pixmap.h"
#include "raster/scene/draw_scene_object.h"
#include "raster/scene/scene_bands.h"
#include "raster/text/text_engine.h"
#include "support/crowded_scene.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

// Fills a w×h pixmap of 4-byte pixels with a fixed pattern so that any shape drawn over it shows
// up as a change. Every fourth byte (the last of each pixel) is 255; each other byte i gets i*7/5
// % 251, so byte 5 holds 7. The result is the same on every call, so two copies can be compared
// byte for byte.
Pixmap noise(std::uint32_t w, std::uint32_t h) {
    Pixmap p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7 / 5 % 251);
    return p;
}

// How many pixels differ between two pixmaps, and the row of the first one found in memory order.
struct Differences {
    std::size_t count = 0;
    std::uint32_t first_row = 0;
};

// Compares a and b one 4-byte pixel at a time; b must be at least as large as a. For a 400-wide
// pixmap whose first differing pixel starts at byte 4*1205, first_row is 1205/400 = 3.
Differences differences(const Pixmap& a, const Pixmap& b) {
    Differences d;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        if (std::memcmp(a.pixels.data() + i, b.pixels.data() + i, 4) == 0) continue;
        // The post-increment tests the old count, so only the first difference sets the row.
        if (d.count++ == 0) d.first_row = std::uint32_t(i / 4 / a.width);
    }
    return d;
}

// The shapes of `scene` painted into `bands` as the editor paints a frame, four at a time.
void draw_shapes_in_bands(Pixmap& pixmap, const std::vector<SceneObject>& scene, std::span<const PixelRect> bands) {
    // Only the rows argument is used: the canvas draws into the shared pixmap clipped to those
    // rows. The mask is thread_local, so each thread reuses one scratch mask across its bands and
    // bands drawn at once never share one.
    paint_in_bands(pixmap, bands, 4, [&](unsigned, PixelRect, PixelRect rows) {
        thread_local CoverageMask mask;
        PixelCanvas canvas(pixmap, mask);
        canvas.set_rows(rows.y, rows.height);
        for (std::size_t i = 0; i < scene.size(); ++i) draw_shape_at(canvas, scene, i);
    });
}

// Draws one crowded scene twice from the same noise: once in a single pass with no row limit, and
// once band by band. The two must match pixel for pixel, for several band counts and for odd sizes
// such as 641×479 cut into as many bands as it has rows.
TEST(DrawInBands, EveryBandHoldsWhatOnePassOverThePixmapGivesIt) {
    struct Case {
        std::uint32_t width, height;
        std::vector<std::uint32_t> counts;  // of bands
    };
    const std::vector<Case> cases = {
        {1920, 1080, {2, 12, 45, 400}},
        {641, 479, {3, 7, 479}},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t count : c.counts) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(count) +
                         " bands");
            Pixmap whole = noise(c.width, c.height);
            const Pixmap base = whole;
            // The scene is built from the band tops, so each band count gets its own scene and the
            // comparison depends on where the bands start.
            const std::vector<PixelRect> bands = cut_into_bands(c.width, c.height, count);
            std::vector<std::uint32_t> tops;
            for (const PixelRect& band : bands) tops.push_back(band.y);
            const std::vector<SceneObject> scene = test::crowded_scene(c.width, c.height, tops);
            CoverageMask mask;
            {
                PixelCanvas canvas(whole, mask);
                for (std::size_t i = 0; i < scene.size(); ++i) draw_shape_at(canvas, scene, i);
            }
            // Guards against a test that passes because nothing was drawn: at 1920×1080, more than
            // 207360 pixels must change.
            ASSERT_GT(differences(whole, base).count, std::size_t{c.width} * c.height / 10) << "the scene drew little";

            // Starts again from the untouched noise, not from the single-pass result, so a band
            // that draws nothing is seen as a difference.
            Pixmap banded = base;
            draw_shapes_in_bands(banded, scene, bands);
            const Differences d = differences(banded, whole);
            EXPECT_EQ(d.count, 0u) << "first differing row " << d.first_row;
        }
    }
}

// A long stroke is handed to the rasteriser band by band in pieces, only those near the
// band: the pixels must be those of the whole stroke drawn over the whole pixmap.
TEST(DrawInBands, ALongStrokeInPiecesGivesEveryBandItsPixels) {
    // Four strokes of many points each. The single pass goes through a Canvas and
    // draw_scene_object, while the bands go through draw_shape_at on PixelCanvas, so the two
    // drawing paths are checked against each other.
    const std::uint32_t w = 640, h = 360;
    std::vector<SceneObject> scene;
    auto stroke = [&](std::vector<Point> points, std::vector<double> widths, bool highlight) {
        scene.push_back(SceneObject{.id = scene.size() + 1,
                                    .kind = Stroke{std::move(points), std::move(widths), highlight},
                                    .color = {200, 30, 60},
                                    .width = 5});
    };
    std::vector<Point> zigzag, scribble, off_frame;
    std::vector<double> widths;
    // 300 points whose x runs from 3 to 630.9 and whose y swings between rows 1.5 and 357.5, so
    // every segment crosses nearly every band boundary.
    for (int i = 0; i < 300; ++i) zigzag.push_back({3.0 + i * 2.1, i % 2 ? h - 2.5 : 1.5});
    for (int i = 0; i < 1500; ++i) {
        // 1500 points looping inside the middle 90 % of the frame. The widths step through 2, 3, 4
        // and 5, changing every 100 points because (i/100)%4 goes 0..3.
        scribble.push_back({w * (0.5 + 0.45 * std::sin(i * 0.023)), h * (0.5 + 0.45 * std::sin(i * 0.037))});
        widths.push_back(2 + (i / 100) % 4);
    }
    // Starts 300 rows above the frame and only reaches row 0 near point 137 (300/2.2 ≈ 136.4), so
    // most of its pieces lie entirely outside every band.
    for (int i = 0; i < 300; ++i) off_frame.push_back({i * 2.0, -300.0 + i * 2.2});
    stroke(zigzag, {}, false);
    stroke(scribble, widths, false);
    // The same points drawn again as a highlighter with no widths, so a tinted stroke lies over a
    // solid one.
    stroke(scribble, {}, true);
    stroke(off_frame, {}, false);

    Pixmap whole = noise(w, h);
    const Pixmap base = whole;
    {
        Canvas canvas(test::shared_engine(), whole);
        draw_scene_object(canvas, scene);
    }
    ASSERT_GT(differences(whole, base).count, std::size_t{w} * h / 10) << "the strokes drew little";
    // 360 bands is one row each for this 360-row pixmap.
    for (const std::uint32_t count : {2u, 9u, 64u, 360u}) {
        SCOPED_TRACE(std::to_string(count) + " bands");
        Pixmap banded = base;
        draw_shapes_in_bands(banded, scene, cut_into_bands(w, h, count));
        const Differences d = differences(banded, whole);
        EXPECT_EQ(d.count, 0u) << "first differing row " << d.first_row;
    }
}

// Outlines of several segments or curves are where the rasteriser, restricted to rows,
// draws the edge row differently by a level or two in a pixel or so: rarely, about once in
// ten thousand shapes crossing an edge. These were found crossing the top edge of a band at
// `row`; the margin each band is drawn with keeps their pixels those of the whole pass.
TEST(DrawInBands, OutlinesThatTheRasteriserDrawsDifferentlyAtABandsEdgeKeepTheirPixels) {
    struct Case {
        const char* what;
        ObjectKind kind;
        double width, rotation;
        std::uint32_t row;
    };
    // Each case is one shape together with the row where the split that exposed it falls; they are
    // kept as they were found, so changing a coordinate can lose the case.
    const std::vector<Case> cases = {
        {"pen", Stroke{{{166, 172}, {141, 218}, {225, 94}, {126, 237}, {212, 152}}}, 9.25, 0, 208},
        {"pen turning back", Stroke{{{109, 175}, {121, 118}, {153, 164}, {226, 77}, {160, 150}}}, 6.5, 0, 126},
        {"ellipse", Ellipse{{60.25, 82.25, 71.25, 145.25}}, 9.5, 0, 129},
        {"tall ellipse", Ellipse{{55, 55.75, 67, 199.75}}, 10.5, 0, 162},
        {"turned rectangle", Rectangle{{92.75, 97.25, 136.75, 175.25}}, 5.5, 2.54, 177},
    };
    const std::uint32_t w = 400, h = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SceneObject> scene{
            SceneObject{.id = 1, .kind = c.kind, .color = {200, 40, 90}, .width = c.width, .rotation = c.rotation}};
        Pixmap whole = noise(w, h);
        const Pixmap base = whole;
        {
            CoverageMask mask;
            PixelCanvas canvas(whole, mask);
            draw_shape_at(canvas, scene, 0);
        }
        Pixmap banded = base;
        // Exactly two bands meeting at c.row; for the first case, rows 0–207 and 208–299.
        const std::vector<PixelRect> bands{{0, 0, w, c.row}, {0, c.row, w, h - c.row}};
        draw_shapes_in_bands(banded, scene, bands);
        const Differences d = differences(banded, whole);
        EXPECT_EQ(d.count, 0u) << "first differing row " << d.first_row;
    }
}

// cut_into_bands returns bands that follow each other, cover every row, span the full width and
// are never empty. Given a cost per row, it starts bands so that their costs come out about equal.
TEST(DrawInBands, CutsBandsOfAboutEqualCost) {
    struct Case {
        std::string what;
        std::uint32_t height, count;
        std::vector<std::uint32_t> tops;
        std::vector<double> row_cost = {};
    };
    // Traced: 10 rows in 3 bands give heights 3, 3 and 4. Costs 5,5,1,…,1 total 18, and the first
    // band stops after the two rows costing 10. With three free rows at the end, the last band
    // takes rows 2–5. Nine bands over 3 rows yield only 3 bands, since none may be empty. Costs of
    // the wrong length, or all zero, give even bands.
    const std::vector<Case> cases = {
        {"even bands", 100, 4, {0, 25, 50, 75}},
        {"uneven height", 10, 3, {0, 3, 6}},
        {"more bands than rows", 3, 9, {0, 1, 2}},
        {"costly rows get thin bands", 10, 2, {0, 2}, {5, 5, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"rows that cost nothing", 6, 3, {0, 1, 2}, {1, 1, 1, 0, 0, 0}},
        {"costs of the wrong length are ignored", 100, 4, {0, 25, 50, 75}, {1, 2, 3}},
        {"no cost at all is even bands", 100, 4, {0, 25, 50, 75}, std::vector<double>(100, 0.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The width 7 only checks that bands keep the full width; it has no other effect.
        const std::vector<PixelRect> bands = cut_into_bands(7, c.height, c.count, c.row_cost);
        std::vector<std::uint32_t> tops;
        std::uint32_t next = 0;
        for (const PixelRect& band : bands) {
            EXPECT_EQ(band.y, next) << "bands follow each other";
            EXPECT_EQ(band.width, 7u);
            EXPECT_GT(band.height, 0u);
            next = band.y + band.height;
            tops.push_back(band.y);
        }
        EXPECT_EQ(next, c.height) << "bands cover every row";
        EXPECT_EQ(tops, c.tops);
    }
}

// A canvas limited to rows 100–149 must change pixels there and leave every byte above and below
// untouched.
TEST(DrawInBands, ABandLeavesTheRowsOutsideItAlone) {
    const std::vector<SceneObject> scene = test::crowded_scene(400, 300, {});
    const Pixmap base = noise(400, 300);
    Pixmap drawn = base;
    CoverageMask mask;
    Canvas canvas(test::shared_engine(), drawn);
    // set_rows takes a first row and a count: rows 100 up to but not including 150.
    canvas.set_rows(100, 50);
    canvas.mask_scratch = &mask;
    draw_scene_object(canvas, scene);
    // One row's worth of bytes; the byte ranges below are counted in rows of this size.
    const std::size_t row = drawn.stride();
    EXPECT_EQ(std::memcmp(drawn.pixels.data(), base.pixels.data(), 100 * row), 0) << "above the band";
    // Rows 150 to 299 inclusive: 150 rows starting at byte 150*row.
    EXPECT_EQ(std::memcmp(drawn.pixels.data() + 150 * row, base.pixels.data() + 150 * row, 150 * row), 0)
        << "below the band";
    EXPECT_NE(std::memcmp(drawn.pixels.data() + 100 * row, base.pixels.data() + 100 * row, 50 * row), 0)
        << "in the band";
}

}  // namespace
}  // namespace qv
