#include "raster/text/long_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "raster/support/pixels.h"
#include "raster/text/draw_text.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

// Long texts are drawn a line at a time, only the lines that reach the pixmap. Each engine
// here draws one way: `whole` lays every text out whole, `by_line` takes every text as
// long, so short texts show every case the long way, and `shared` does so with the lines
// of every text shaped on several threads, each with fonts of its own.
struct Engines {
    TextEngine whole = test::fresh_engine();
    TextEngine by_line = test::fresh_engine();
    TextEngine shared = test::fresh_engine();
    Engines() {
        whole.long_text_bytes = std::numeric_limits<std::size_t>::max();
        whole.shared_shaping_bytes = std::numeric_limits<std::size_t>::max();
        by_line.long_text_bytes = 0;
        by_line.shared_shaping_bytes = std::numeric_limits<std::size_t>::max();
        shared.long_text_bytes = 0;
        shared.shared_shaping_bytes = 0;
    }
};

struct Drawn {
    Pixmap pixels;
    std::vector<PixelRect> ink;
};

Drawn draw(TextEngine& engine, const std::string& text, Box rect, double size, const Transform& transform, bool cut,
           const Transform& canvas_transform) {
    Drawn out{test::white_pixmap(180, 120), {}};
    Canvas canvas(engine, out.pixels, canvas_transform);
    canvas.ink = &out.ink;
    draw_text(canvas, text, rect, TextStyle::Annotation, {0.9f, 30, 90, 200}, size, transform, cut);
    return out;
}

std::string lines_of(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + " " + std::to_string(i) + "\n";
    return text;
}

TEST(LongText, DrawsAndMeasuresAsTheWholeLayout) {
    Engines engines;
    std::string stacked = "a";
    for (int i = 0; i < 60; ++i) stacked += "\u0301\u0316";  // marks stacked far above and below
    const std::vector<std::string> texts = {
        lines_of("Plain lines of annotation text", 40),
        "\n\nblank lines first\n\n\nand last\n\n",
        lines_of("x", 5) + stacked + "\n" + lines_of("y", 30),
        lines_of("中文 emoji \U0001F600 தமிழ் ภาษาไทย مرحبا", 12),
        [] {  // the same lines again and again, shaped once
            std::string text;
            for (int i = 0; i < 30; ++i) text += i % 3 ? "the same line\n" : "\u0E19\u0E49\u0E33 twice\n";
            return text;
        }(),
        "one line",
        "",
        std::string("bad \xff bytes\n\0 nul\n", 18),
        "CRLF ends\r\nevery line\r\n\r\nof this one\r\n",
        // Lines far wider than the pixmap, of words of every length with marks and
        // conjuncts, cut into pieces; one going right to left in places is not cut.
        [] {
            std::string ltr, mixed;
            for (int i = 0; i < 1600; ++i) {
                const char* word = i % 4 == 0   ? "lorem "
                                   : i % 4 == 1 ? "\u0915\u094D\u0937\u093F "
                                   : i % 4 == 2 ? "averyveryverylongwordwithoutanybreak "
                                                : "e\u0301\u0302 AV\u00A0To ";
                ltr += word;
                mixed += i % 4 == 3 ? "\u0644\u0627 " : word;
            }
            return ltr + "\nand a short one\n" + mixed + "\r\n" + ltr;
        }(),
    };
    struct Placement {
        Box rect;
        double size;
        Transform transform;
        bool cut;
        Transform canvas;
    };
    const float c = std::cos(0.4f), s = std::sin(0.4f);
    const std::vector<Placement> placements = {
        {{5, 3, 1e9, 1e9}, 17, {}, false, {}},
        {{5.5, -300.25, 1e9, 1e9}, 17, {}, false, {}},                // lines above the pixmap
        {{-20, -1000, 150, 0}, 24, {}, true, {}},                     // cut at the bottom, in view
        {{10, 90, 1e9, 1e9}, 40, {}, false, {}},                      // lines below the pixmap
        {{0, -200, 1e9, 1e9}, 13, {c, -s, s, c, 40, 10}, false, {}},  // turned
        {{0, -150, 1e9, 1e9}, 20, Transform::scale(0.5f, 0.5f), false, {}},
        {{0, -60, 1e9, 1e9}, 20, {}, false, {2, 0, 0, 2, 10, -500}},  // the canvas zoomed
        {{3, 1e6, 1e9, 1e9}, 20, {}, false, Transform::translate(0, -1e6)},
        {{-20000.25, 3, 1e9, 1e9}, 17, {}, false, {}},                    // the middle of long lines in view
        {{-9000, -40, -8950, 1e9}, 17, {}, true, {}},                     // cut at the right edge
        {{-3000, -200, 1e9, 1e9}, 13, {c, -s, s, c, 40, 10}, false, {}},  // turned, far along
        {{0, 0, 1e9, 1e9}, 20, {}, false, {0.25, 0, 0, 0.25, -4000, 0}},  // far along, zoomed out
    };
    for (const std::string& text : texts) {
        for (const Placement& p : placements) {
            SCOPED_TRACE(testing::Message() << "size " << p.size << " at " << p.rect.y0 << ": " << text.substr(0, 40));
            const auto measured = measure_text(engines.whole, text, TextStyle::Annotation, p.size);
            const Drawn expected = draw(engines.whole, text, p.rect, p.size, p.transform, p.cut, p.canvas);
            for (TextEngine* engine : {&engines.by_line, &engines.shared}) {
                SCOPED_TRACE(engine == &engines.shared ? "shared" : "by line");
                EXPECT_EQ(measure_text(*engine, text, TextStyle::Annotation, p.size), measured);
                const Drawn got = draw(*engine, text, p.rect, p.size, p.transform, p.cut, p.canvas);
                EXPECT_TRUE(got.pixels.pixels == expected.pixels.pixels);
                EXPECT_EQ(got.ink, expected.ink);
            }
        }
    }
}

// The pieces of a long line that end or start right at the edges of the pixmap are drawn
// as the whole line draws them, upright and turned.
TEST(LongText, PiecesAtTheEdgesOfTheViewDrawAsTheWholeLine) {
    Engines engines;
    std::string line;
    for (int i = 0; line.size() < 20000; ++i) line += i % 3 ? "AVA To\u0301 " : "word\u0915\u094D\u0937 ";
    const LongText& t = long_text(engines.by_line, line, TextStyle::Annotation, 17);
    EXPECT_FALSE(t.lines.front().planned);  // measuring needs no pieces
    plan_line_pieces(engines.by_line, t, 0);
    ASSERT_TRUE(t.lines.front().pieces);
    const std::vector<LongLinePiece> pieces = *t.lines.front().pieces;
    ASSERT_GT(pieces.size(), 4u);
    const float c = std::cos(0.05f), s = std::sin(0.05f);
    for (std::size_t k : {1u, 3u}) {
        for (double d = -6; d <= 6; d += 1.25) {
            for (const double x : {-double(pieces[k].ink_right) + d, 180 - double(pieces[k].ink_left) + d}) {
                for (const Transform& turn : {Transform{}, Transform{c, s, -s, c, 0, 0}}) {
                    SCOPED_TRACE(testing::Message() << "piece " << k << " at " << x);
                    const Drawn expected = draw(engines.whole, line, {x, 40, 1e9, 1e9}, 17, turn, false, {});
                    for (TextEngine* engine : {&engines.by_line, &engines.shared}) {
                        const Drawn got = draw(*engine, line, {x, 40, 1e9, 1e9}, 17, turn, false, {});
                        EXPECT_TRUE(got.pixels.pixels == expected.pixels.pixels);
                        EXPECT_EQ(got.ink, expected.ink);
                    }
                }
            }
        }
    }
}

// A long text costs what its lines in view cost: far fewer are laid out than it holds, and
// of a long line only the pieces in view.
TEST(LongText, OnlyTheLinesInViewAreLaidOut) {
    TextEngine engine = test::fresh_engine();
    const std::string text = lines_of("A line of a long text", 8000);
    ASSERT_TRUE(is_long_text(engine, text));
    Pixmap pixels = test::white_pixmap(180, 120);
    Canvas canvas(engine, pixels);
    draw_text(canvas, text, {0, -50000, 1e9, 1e9}, TextStyle::Annotation, {1.0f, 0, 0, 0}, 20, {}, false);
    EXPECT_LT(engine.layout_cache.size(), 20u);
    EXPECT_EQ(measure_text(engine, text, TextStyle::Annotation, 20).second, 8001 * double{24.0f});

    std::string line;
    while (line.size() < (1u << 20)) line += "a word or two of one long line ";
    engine.layout_cache.clear();
    for (const double x : {0.0, -100000.0, -3000000.0}) {
        SCOPED_TRACE(x);
        draw_text(canvas, line, {x, 0, 1e9, 1e9}, TextStyle::Annotation, {1.0f, 0, 0, 0}, 20, {}, false);
        EXPECT_LT(engine.layout_cache.bytes(), 64u << 10);
    }
}

}  // namespace
}  // namespace qv
