/*
 * Renders scene objects onto 200×200 white pixmaps through the shared text engine and checks
 * chosen pixels of strokes, shapes, fills, arrows and text boxes, plus how much layout work long
 * texts cause. Each call to the fixture's draw starts from a fresh white pixmap, so results of
 * separate draws never mix. Pixels are stored blue, green, red, alpha, which is why at returns its
 * struct in that order. Colours are compared with a tolerance of three per channel to allow for
 * antialiasing.
 */
#include "raster/scene/draw_scene_object.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "raster/canvas/pixmap.h"
#include "raster/support/scene_objects.h"
#include "raster/text/text_engine.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

struct Bgr {
    int b, g, r;
};

class DrawSceneObject : public ::testing::Test {
protected:
    static constexpr std::uint32_t size = 200;

    Pixmap white() { return Pixmap{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 255)}; }

    // skip_id matters only when skip is true; it is passed through to draw_scene_object.
    Pixmap draw(std::span<const SceneObject> objects, bool skip = false, std::uint64_t skip_id = 0) {
        Pixmap pixmap = white();
        Canvas canvas(test::shared_engine(), pixmap);
        draw_scene_object(canvas, objects, skip, skip_id);
        return pixmap;
    }

    static Bgr at(const Pixmap& p, int x, int y) {
        // Byte offset of (x, y) in a tightly packed pixmap of 4-byte pixels; there is no bounds
        // check.
        const std::uint8_t* px = &p.pixels[(std::size_t(y) * p.width + x) * 4];
        return {px[0], px[1], px[2]};
    }
    static bool near(Bgr a, Bgr b, int tolerance = 3) {
        return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
    }
};

using test::object_of;

// A six-character fitted text box at (40, 90), 120×24, with size 20. ink, when set, overrides the
// ink the box would choose from its colour.
SceneObject text_box(std::uint64_t id, Rgb color, std::optional<Rgb> ink = std::nullopt, double rotation = 0) {
    Text text;
    text.text = "MMMMMM";
    text.label = LabelMode{LabelKind::Fit, 0};
    text.ink = ink;
    text.at = {40, 90};
    text.size = 20;
    text.extent = {120, 24};
    SceneObject object = object_of(id, text, color);
    object.rotation = rotation;
    return object;
}

const Bgr white_px{255, 255, 255};

TEST_F(DrawSceneObject, NothingDrawsNothing) {
    std::vector<SceneObject> blurs{object_of(1, Blur{10, 10, 100, 100}), object_of(2, Blur{0, 0, 200, 200})};
    // A stroke of one point leaves no mark, even at width 20.
    std::vector<SceneObject> single_point{object_of(1, Stroke{{{50, 50}}, {}, false}, {0, 0, 0}, 20)};
    for (const auto& objects : {std::vector<SceneObject>{}, blurs, single_point}) {
        EXPECT_EQ(draw(objects).pixels, white().pixels);
    }
}

TEST_F(DrawSceneObject, SkipLeavesOutOneIdWherever) {
    std::vector<SceneObject> objects{object_of(7, Rectangle{10, 10, 50, 50}),
                                     object_of(8, Rectangle{60, 60, 100, 100})};
    // Id 7's rectangle has its left edge at x = 10, so (10, 30) lies on its outline and (60, 80)
    // lies on the outline of the other rectangle.
    Pixmap skipped = draw(objects, true, 7);
    EXPECT_TRUE(near(at(skipped, 10, 30), white_px));
    EXPECT_FALSE(near(at(skipped, 60, 80), white_px));
    // With skip false the id is ignored and both rectangles are drawn.
    Pixmap not_skipped = draw(objects, false, 7);
    EXPECT_FALSE(near(at(not_skipped, 10, 30), white_px));
}

TEST_F(DrawSceneObject, AHighlighterCrossingItselfIsOneEvenTint) {
    // An X drawn in one stroke: down-right, then back up across it.
    Stroke stroke{{{20, 20}, {180, 180}, {180, 20}, {20, 180}}, {}, true};
    // A solid blue highlighter at width 6. The X's two diagonals meet at (100, 100), and (60, 60)
    // lies on one diagonal only.
    Pixmap p = draw(std::vector<SceneObject>{object_of(1, stroke, {0, 0, 255}, 6)});
    Bgr crossing = at(p, 100, 100);
    Bgr single = at(p, 60, 60);
    // At 30 % blue over white, green and red are 255*0.7 = 178.5, which rounds to 179. If the
    // crossing were tinted twice, they would fall to 255*0.49 ≈ 125, which is what the next check
    // rules out.
    Bgr expected{static_cast<int>(std::lround(255 * 0.3 + 255 * 0.7)), 179, 179};  // 30 % blue over white
    EXPECT_TRUE(near(single, expected)) << single.b << " " << single.g << " " << single.r;
    EXPECT_TRUE(near(crossing, single)) << crossing.g << " vs " << single.g;
}

TEST_F(DrawSceneObject, TextBoxesPickAContrastingInkAndTurnWithTheirBox) {
    // Counts pixels matching a predicate over x 30–179 and y 80–129, a window around the box. More
    // than 20 matches means real glyphs, not stray antialiasing.
    auto count = [](const Pixmap& p, auto predicate) {
        int n = 0;
        for (int y = 80; y < 130; ++y) {
            for (int x = 30; x < 180; ++x) n += predicate(at(p, x, y)) ? 1 : 0;
        }
        return n;
    };
    auto dark = [](Bgr c) { return c.r < 60 && c.g < 60 && c.b < 60; };
    auto light = [](Bgr c) { return c.r > 200 && c.g > 200 && c.b > 200; };
    Pixmap on_white = draw(std::vector<SceneObject>{text_box(1, {255, 255, 255})});
    EXPECT_GT(count(on_white, dark), 20) << "black text on a white box";
    // A dark box colour must make the engine pick light ink.
    Pixmap on_dark = draw(std::vector<SceneObject>{text_box(1, {0x1C, 0x1F, 0x28})});
    EXPECT_GT(count(on_dark, light), 20) << "white text on a dark box";
    Pixmap inked = draw(std::vector<SceneObject>{text_box(1, {255, 255, 255}, Rgb{255, 0, 0})});
    EXPECT_GT(count(inked, [](Bgr c) { return c.r > 200 && c.g < 80 && c.b < 80; }), 20) << "the ink wins";

    // A box much wider than tall, turned a quarter: its background now reaches above and
    // below its centre instead of left and right.
    Pixmap upright = draw(std::vector<SceneObject>{text_box(1, {0, 128, 0})});
    Pixmap turned = draw(std::vector<SceneObject>{text_box(1, {0, 128, 0}, std::nullopt, std::numbers::pi / 2)});
    Bgr green{0, 128, 0};
    // The same two points flip between box colour and white once the box is turned a quarter.
    EXPECT_TRUE(near(at(upright, 35, 101), green));
    EXPECT_TRUE(near(at(turned, 35, 101), white_px));
    EXPECT_TRUE(near(at(upright, 114, 38), white_px));
    EXPECT_TRUE(near(at(turned, 114, 38), green));
}

TEST_F(DrawSceneObject, ShapeFillsPaintInOrderBeforeTheOutlineWithHolesFromShapesAbove) {
    SceneObject below = object_of(1, Rectangle{0, 0, 40, 40}, {0, 0, 0}, 2);
    SceneObject owner = object_of(2, Rectangle{20, 20, 180, 180}, {0, 0, 0}, 4);
    SceneObject above = object_of(3, Ellipse{120, 120, 170, 170}, {0, 0, 0}, 2);
    // The second entry paints over the first, except in the hole the ellipse above cuts.
    owner.fill = {{Rgb{255, 0, 0}, {}}, {Rgb{0, 255, 0}, {3}}};
    Pixmap p = draw(std::vector<SceneObject>{below, owner, above});
    // (100, 100) lies inside the owner but outside the ellipse spanning 120–170.
    EXPECT_TRUE(near(at(p, 100, 100), Bgr{0, 255, 0})) << "the later entry paints over the earlier";
    // (145, 145) is inside the ellipse, so the green entry leaves a hole there and the red entry
    // beneath shows through.
    EXPECT_TRUE(near(at(p, 145, 145), Bgr{0, 0, 255})) << "the hole shows the earlier entry";
    // x = 20 is the owner's left edge, where its width-4 outline lies over both fill entries.
    EXPECT_TRUE(near(at(p, 20, 100), Bgr{0, 0, 0})) << "the outline is painted last";

    // Id 1 is drawn before the owner, and listing it cuts no hole: the green fill still covers
    // (30, 30), which lies inside both rectangles.
    owner.fill = {{Rgb{0, 255, 0}, {1}}};  // a shape below the owner cuts nothing
    Pixmap q = draw(std::vector<SceneObject>{below, owner, above});
    EXPECT_TRUE(near(at(q, 30, 30), Bgr{0, 255, 0}));
}

TEST_F(DrawSceneObject, ArrowsGetARoundStartAndAFilledHead) {
    Arrow arrow;
    arrow.from = {30, 100};
    arrow.to = {170, 100};
    arrow.head = true;
    Pixmap p = draw(std::vector<SceneObject>{object_of(1, arrow, {0, 0, 255}, 10)});
    // The object colour {0, 0, 255} reads back as b = 255 because the pixmap stores blue first.
    const Bgr blue{255, 0, 0};
    // (27, 100) lies 3 pixels behind the start; (25, 95) is about 7.1 pixels from the start,
    // beyond half the width of 10.
    EXPECT_TRUE(near(at(p, 27, 100), blue)) << "the disc rounds the butt start";
    EXPECT_TRUE(near(at(p, 25, 95), white_px)) << "but only within the disc";
    EXPECT_TRUE(near(at(p, 160, 100), blue)) << "the head is filled";

    arrow.head = false;
    Pixmap line = draw(std::vector<SceneObject>{object_of(1, arrow, {0, 0, 255}, 10)});
    // 173 is 3 pixels past the end, within half the width, so only a round cap can cover it.
    EXPECT_TRUE(near(at(line, 173, 100), blue)) << "a line has round ends";
}

// The entry lists ids 1, 3 and 4. Id 3 is an arrow, so from index 0 only the rectangles and
// ellipses with ids 1 and 4 give outlines. From index 1 only id 4 remains, and its points must lie
// inside 5–9. A start past the end gives nothing.
TEST(CollectShapeOutlines, ListedRectanglesAndEllipsesFromTheStart) {
    std::vector<SceneObject> objects{object_of(1, Rectangle{0, 0, 10, 10}), object_of(2, Ellipse{0, 0, 10, 10}),
                                     object_of(3, Arrow{}), object_of(4, Rectangle{5, 5, 9, 9})};
    FillEntry entry{Rgb{}, {1, 3, 4}};
    EXPECT_EQ(collect_shape_outlines(entry, objects, 0).size(), 2u);
    std::vector<Polyline> from_one = gather_shape_outlines(entry, objects, 1);
    ASSERT_EQ(from_one.size(), 1u);
    for (Point p : from_one[0]) EXPECT_TRUE(p.x >= 5 && p.x <= 9 && p.y >= 5 && p.y <= 9);
    EXPECT_TRUE(collect_shape_outlines(entry, objects, 9).empty());
}

// A frame of a long text box lays out only what it shows, and shows the same pixels as a box
// whose far-away lines are empty.
TEST_F(DrawSceneObject, ALongTextBoxDrawsOnlyTheLinesInView) {
    constexpr int line_count = 3000, shown = 1500;
    // A box of 3000 lines where only lines in [keep_from, keep_to) have text; the others stay as
    // empty lines, so every line keeps its place.
    const auto box_of = [&](int keep_from, int keep_to) {
        std::string lines;
        for (int i = 0; i < line_count; ++i) {
            if (i) lines += '\n';
            if (i >= keep_from && i < keep_to) lines += "line " + std::to_string(i) + " MMMM";
        }
        Text text;
        text.text = std::move(lines);
        text.label = LabelMode{LabelKind::Fit, 0};
        text.at = {10, 10};
        text.size = 16;
        // The height is 3000 lines of 16*1.2, with the factor taken as a float widened to double.
        text.extent = {150, line_count * 16 * double{1.2f}};
        return object_of(1, text, {250, 240, 200});
    };
    const SceneObject full = box_of(0, line_count);
    const SceneObject near_view = box_of(shown - 40, shown + 60);
    struct Case {
        const char* name;
        Transform view;
    };
    const float top = -float(10 + shown * 16 * 1.2f);
    for (const Case& c :
         {Case{"translated", Transform::translate(-3, top)}, Case{"scaled", Transform{2, 0, 0, 2, -40, 2 * top}},
          Case{"turned", Transform{0.8f, -0.6f, 0.6f, 0.8f, 40 - 0.6f * top, -6 + 0.8f * top}}}) {
        SCOPED_TRACE(c.name);
        TextEngine engine = test::fresh_engine();
        Pixmap drawn = white(), expected = white();
        Canvas canvas(engine, drawn, c.view);
        draw_scene_object(canvas, {&full, 1});
        // Fewer than 100 cached layouts out of 3000 lines shows that lines far from the view were
        // never laid out.
        EXPECT_LT(engine.layout_cache.size(), 100u);
        Canvas reference(engine, expected, c.view);
        draw_scene_object(reference, {&near_view, 1});
        // The full box and the box holding only the lines near the view must give identical
        // pixels, so skipping far lines changes nothing visible.
        EXPECT_EQ(drawn.pixels, expected.pixels);
        EXPECT_NE(drawn.pixels, white().pixels);
    }
}

// A text of one long line, plain or in a fitted box, lays out only the pieces of the line
// in view, and shows the pixels of the whole line laid out.
TEST_F(DrawSceneObject, ALongLineDrawsOnlyThePiecesInView) {
    std::string line;
    // Builds at least 200000 bytes on one line: "word N ", with " AVAT " after every seventh word
    // (those where i % 7 is 0).
    for (int i = 0; line.size() < 200'000; ++i) line += "word " + std::to_string(i) + (i % 7 ? " " : " AVAT ");
    struct Case {
        const char* name;
        Transform view;
    };
    for (const bool boxed : {false, true}) {
        Text text;
        text.text = line;
        if (boxed) text.label = LabelMode{LabelKind::Fit, 0};
        text.at = {10, 10};
        text.size = 16;
        TextEngine engine = test::fresh_engine(), whole = test::fresh_engine();
        // A limit this high keeps the reference engine from treating the line as long, so it lays
        // out the whole line at once.
        whole.long_text_bytes = std::numeric_limits<std::size_t>::max();
        const auto [w, h] = measure_text(engine, line, TextStyle::Annotation, 16);
        // The measured size must not depend on whether the line is laid out in pieces.
        EXPECT_EQ(measure_text(whole, line, TextStyle::Annotation, 16), (std::pair{w, h}));
        text.extent = {w, h};
        const SceneObject object = object_of(1, text, {250, 240, 200});
        for (const Case& c : {Case{"start", Transform{}}, Case{"far along", Transform::translate(-600'000, 0)},
                              Case{"scaled", Transform{0.5f, 0, 0, 0.5f, -300'000, 0}},
                              Case{"turned", Transform{0.8f, -0.6f, 0.6f, 0.8f, -400'000, -300'000}}}) {
            SCOPED_TRACE(testing::Message() << (boxed ? "boxed, " : "") << c.name);
            // Clearing the cache before each view makes the byte check below count only what this
            // view laid out.
            engine.layout_cache.clear();
            Pixmap drawn = white(), expected = white();
            Canvas canvas(engine, drawn, c.view);
            draw_scene_object(canvas, {&object, 1});
            // Less than 64 KiB (65536 bytes) of cached layout for a 200000-byte line shows that
            // only the pieces in view were laid out.
            EXPECT_LT(engine.layout_cache.bytes(), 64u << 10);
            Canvas reference(whole, expected, c.view);
            draw_scene_object(reference, {&object, 1});
            EXPECT_EQ(drawn.pixels, expected.pixels);
            EXPECT_NE(drawn.pixels, white().pixels);
        }
    }
}

}  // namespace
}  // namespace qv
