#include "raster/text/draw_text.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "raster/support/pixels.h"
#include "raster/text/text_engine.h"
#include "support/fonts/fonts.h"

namespace qv {
namespace {

using test::at;

Pixmap white_page() { return test::white_pixmap(160, 80); }

constexpr DrawColor ink{1.0f, 30, 90, 200};

Pixmap drawn(std::string_view text, double x, double y, const Transform& t, DrawColor color = ink,
             TextStyle style = TextStyle::Annotation, double size = 24, bool cut = false, Box cut_at = {}) {
    Pixmap p = white_page();
    Canvas canvas(test::shared_engine(), p);
    Box rect = cut ? cut_at : Box{x, y, 1e9, 1e9};
    if (cut) rect.x0 = x, rect.y0 = y;
    draw_text(canvas, text, rect, style, color, size, t, cut);
    return p;
}

// Columns in which any pixel differs from white.
std::pair<int, int> inked_columns(const Pixmap& p) {
    int first = -1, last = -1;
    for (std::uint32_t x = 0; x < p.width; ++x)
        for (std::uint32_t y = 0; y < p.height; ++y)
            if (at(p, x, y) != std::array<int, 4>{255, 255, 255, 255}) {
                if (first < 0) first = static_cast<int>(x);
                last = static_cast<int>(x);
                break;
            }
    return {first, last};
}

TEST(DrawText, FullCoverageGivesExactlyTheColour) {
    // The full block glyph covers its whole cell.
    Pixmap p = drawn("\u2588", 20, 10, {}, ink, TextStyle::Interface, 40);
    auto [first, last] = inked_columns(p);
    ASSERT_GE(first, 0);
    const auto middle = static_cast<std::uint32_t>((first + last) / 2);
    EXPECT_EQ(at(p, middle, 35), (std::array<int, 4>{30, 90, 200, 255}));

    // Half opacity: alpha 128 scales full coverage to 128, and each channel moves 128/255 of
    // the way from white with the blender's rounding: 30 -> 142, 90 -> 172, 200 -> 227.
    Pixmap half = drawn("\u2588", 20, 10, {}, {0.5f, 30, 90, 200}, TextStyle::Interface, 40);
    EXPECT_EQ(at(half, middle, 35), (std::array<int, 4>{142, 172, 227, 255}));
}

TEST(DrawText, OpacityZeroOrNaNChangesNothing) {
    const Pixmap blank = white_page();
    EXPECT_EQ(drawn("Hello", 10, 10, {}, {0.0f, 0, 0, 0}).pixels, blank.pixels);
    EXPECT_EQ(drawn("Hello", 10, 10, {}, {std::nanf(""), 0, 0, 0}).pixels, blank.pixels);
    EXPECT_NE(drawn("Hello", 10, 10, {}, {0.5f, 0, 0, 0}).pixels, blank.pixels);
}

TEST(DrawText, TranslationsRoundToWholePixels) {
    const Pixmap base = drawn("Ag", 40, 20, {});
    ASSERT_NE(inked_columns(base).first, -1);
    struct Case {
        float dx, dy;
        int moved_x, moved_y;
    };
    // The glyphs' whole-pixel positions are rounded half away from zero after the offset is
    // added, so -3.5 moves a glyph at a positive column by 3.
    for (const Case& c : {Case{3.5f, 0, 4, 0}, Case{3.4f, 0, 3, 0}, Case{-3.5f, 0, -3, 0}, Case{0, 2.5f, 0, 3},
                          Case{-1.2f, -2.6f, -1, -3}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        const Pixmap moved = drawn("Ag", 40, 20, Transform::translate(c.dx, c.dy));
        for (std::uint32_t y = 0; y < base.height; ++y)
            for (std::uint32_t x = 0; x < base.width; ++x) {
                const int sx = static_cast<int>(x) - c.moved_x, sy = static_cast<int>(y) - c.moved_y;
                const bool inside = sx >= 0 && sy >= 0 && sx < int(base.width) && sy < int(base.height);
                const auto expected = inside ? at(base, sx, sy) : std::array<int, 4>{255, 255, 255, 255};
                ASSERT_EQ(at(moved, x, y), expected) << x << "," << y;
            }
    }
}

TEST(DrawText, CutStopsAtItsColumnAndRow) {
    const Pixmap whole = drawn("l", 30, 10, {});
    const auto [left, right] = inked_columns(whole);
    ASSERT_GT(right, left + 2);
    // Cut right at the text's left edge: nothing.
    EXPECT_EQ(drawn("l", 30, 10, {}, ink, TextStyle::Annotation, 24, true, {0, 0, 30, 1e9}).pixels,
              white_page().pixels);
    // Two pixels right of the glyph's left edge: only its first two columns.
    const Pixmap cut = drawn("l", 30, 10, {}, ink, TextStyle::Annotation, 24, true, {0, 0, double(left) + 2, 1e9});
    EXPECT_EQ(inked_columns(cut), (std::pair<int, int>{left, left + 1}));
    for (std::uint32_t y = 0; y < whole.height; ++y)
        for (int x = left; x <= left + 1; ++x) ASSERT_EQ(at(cut, x, y), at(whole, x, y));
    // A bottom edge above the text cuts everything; NaN edges count as no room.
    EXPECT_EQ(drawn("l", 30, 10, {}, ink, TextStyle::Annotation, 24, true, {0, 0, 1e9, 10}).pixels,
              white_page().pixels);
    EXPECT_EQ(drawn("l", 30, 10, {}, ink, TextStyle::Annotation, 24, true, {0, 0, std::nan(""), 1e9}).pixels,
              white_page().pixels);
}

// Glyph rows are blended several pixels at a time with a pixel-by-pixel tail: where the
// pixmap's edge cuts a glyph moves that split, and must not move a single value. Partial
// opacity over a coloured background exercises every channel's rounding.
TEST(DrawText, BlendingDoesNotDependOnWhereTheEdgeCutsAGlyph) {
    const auto grey = [] {
        Pixmap p{240, 60, std::vector<std::uint8_t>(std::size_t{240} * 60 * 4)};
        for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
            p.pixels[i] = 0xC3;
            p.pixels[i + 1] = 0x7A;
            p.pixels[i + 2] = 0x29;
            p.pixels[i + 3] = 0xFF;
        }
        return p;
    };
    const DrawColor half{0.6f, 250, 20, 140};
    const std::string text = "Wmw@Q#";
    Pixmap whole = grey();
    {
        Canvas canvas(test::shared_engine(), whole);
        draw_text(canvas, text, {100, 8, 1e9, 1e9}, TextStyle::Annotation, half, 30, {}, false);
    }
    for (int shift = 1; shift <= 9; ++shift) {
        SCOPED_TRACE(shift);
        Pixmap cut = grey();
        Canvas canvas(test::shared_engine(), cut);
        draw_text(canvas, text, {-double(shift), 8, 1e9, 1e9}, TextStyle::Annotation, half, 30, {}, false);
        for (std::uint32_t y = 0; y < cut.height; ++y)
            for (std::uint32_t x = 0; x + 100 + shift < whole.width; ++x)
                ASSERT_EQ(at(cut, x, y), at(whole, x + 100 + shift, y)) << x << "," << y;
    }
}

TEST(DrawText, GlyphsOffThePixmapAreSkipped) {
    const Pixmap blank = white_page();
    for (auto [x, y] :
         {std::pair{-500.0, 10.0}, {500.0, 10.0}, {10.0, -500.0}, {10.0, 500.0}, {1e30, 1e30}, {-1e30, 5.0}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(drawn("Text", x, y, {}).pixels, blank.pixels);
    }
    // Partly visible text shows its visible part only.
    auto [first, last] = inked_columns(drawn("Wide text", -20, -8, {}));
    EXPECT_EQ(first, 0);
    EXPECT_GT(last, 0);
}

TEST(DrawText, RotatedTextGoesThroughTheRasteriser) {
    const Pixmap upright = drawn("Turn", 60, 30, {});
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    const Pixmap turned = drawn("Turn", 60, 30, Transform{c, -s, s, c, 0, 0});
    EXPECT_NE(turned.pixels, upright.pixels);
    EXPECT_NE(turned.pixels, white_page().pixels);
    // A scale of exactly 1 with a fractional offset stays on the fast path; a bad transform
    // draws nothing and breaks nothing.
    EXPECT_EQ(drawn("Turn", 60, 30, Transform{std::nanf(""), 0, 0, 1, 0, 0}).pixels, white_page().pixels);
    EXPECT_EQ(drawn("Turn", 60, 30, Transform::scale(0, 0)).pixels, white_page().pixels);
    const Pixmap doubled = drawn("Turn", 10, 5, Transform::scale(2, 2));
    EXPECT_GT(inked_columns(doubled).second - inked_columns(doubled).first,
              inked_columns(upright).second - inked_columns(upright).first);
}

TEST(DrawText, ControlCharactersAndBadBytesDrawSafely) {
    const std::string text("a\0b\x01\xFF\xC3 c\r\td", 12);
    auto [first, last] = inked_columns(drawn(text, 10, 10, {}));
    EXPECT_GE(first, 10);
    EXPECT_GT(last, first);
}

TEST(DrawText, AbsurdSizesStayBounded) {
    // A damaged document may carry any size: it must neither hang nor exhaust memory.
    TextEngine engine = test::fresh_engine();
    Pixmap p = white_page();
    Canvas canvas(engine, p);
    for (double size : {1e300, std::numeric_limits<double>::infinity(), 1e6}) {
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        draw_text(canvas, "AB", {0, 0, 1e9, 1e9}, TextStyle::Annotation, ink, size, {c, -s, s, c, 0, 0}, false);
        draw_text(canvas, "AB", {0, 0, 1e9, 1e9}, TextStyle::Annotation, ink, size, {}, false);
    }
    EXPECT_LE(engine.glyph_cache.size(), 4u);
}

TEST(DrawText, FallbackFacesDrawToo) {
    // The CJK face comes from a font collection (a face index inside the file) and the
    // annotation face from the embedded copy: both must render.
    for (const char* text : {"中文", "한국어", "Ab"}) {
        SCOPED_TRACE(text);
        const Pixmap p = drawn(text, 10, 10, {});
        auto [first, last] = inked_columns(p);
        ASSERT_GE(first, 10);
        EXPECT_GT(last - first, 10);
    }
}

TEST(DrawText, PlainTextUsesTheInterfaceStyleAndCuts) {
    Pixmap p = white_page();
    Pixmap q = white_page();
    {
        Canvas canvas(test::shared_engine(), p);
        draw_text_plain(canvas, "Label", {10, 10, 40, 70}, ink, 16);
        Canvas other(test::shared_engine(), q);
        draw_text(other, "Label", {10, 10, 40, 70}, TextStyle::Interface, ink, 16, {}, true);
    }
    EXPECT_EQ(p.pixels, q.pixels);
    EXPECT_LE(inked_columns(p).second, 39);
}

struct Counter {
    int calls = 0;
    std::size_t length = 16;
    std::uint8_t b = 0, g = 0, r = 0;
};

std::vector<std::uint8_t> render_solid(const void* argument) {
    auto* counter = const_cast<Counter*>(static_cast<const Counter*>(argument));
    ++counter->calls;
    std::vector<std::uint8_t> out(counter->length);
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        out[i] = counter->b;
        out[i + 1] = counter->g;
        out[i + 2] = counter->r;
        out[i + 3] = 255;
    }
    return out;
}

TEST(DrawCachedRaster, RendersOncePerStampAndFillsItsRectangle) {
    TextEngine engine = test::fresh_engine();
    Pixmap p = white_page();
    Canvas canvas(engine, p);
    Counter counter{0, 16, 10, 20, 30};
    ASSERT_TRUE(draw_cached_raster(canvas, "wheel", 1, 2, 2, &counter, render_solid, {10, 10, 30, 30}));
    ASSERT_TRUE(draw_cached_raster(canvas, "wheel", 1, 2, 2, &counter, render_solid, {10, 10, 30, 30}));
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(at(p, 20, 20), (std::array<int, 4>{30, 20, 10, 255}));
    EXPECT_EQ(at(p, 11, 28), (std::array<int, 4>{30, 20, 10, 255}));
    EXPECT_EQ(at(p, 5, 5), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(p, 31, 20), (std::array<int, 4>{255, 255, 255, 255}));

    counter.r = 200;
    ASSERT_TRUE(draw_cached_raster(canvas, "wheel", 2, 2, 2, &counter, render_solid, {10, 10, 30, 30}));
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(at(p, 20, 20), (std::array<int, 4>{200, 20, 10, 255}));
    ASSERT_EQ(engine.raster_cache.size(), 1u);

    // A short buffer is an error and leaves the cached raster as it was.
    counter.length = 15;
    auto failed = draw_cached_raster(canvas, "wheel", 3, 2, 2, &counter, render_solid, {10, 10, 30, 30});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "Raster buffer length");
    ASSERT_EQ(engine.raster_cache.size(), 1u);
    EXPECT_EQ(engine.raster_cache[0].stamp, 2u);

    // Another name gets its own entry.
    counter.length = 4;
    ASSERT_TRUE(draw_cached_raster(canvas, "square", 1, 1, 1, &counter, render_solid, {50, 10, 60, 20}));
    EXPECT_EQ(engine.raster_cache.size(), 2u);
    EXPECT_EQ(at(p, 55, 15), (std::array<int, 4>{200, 20, 10, 255}));
}

}  // namespace
}  // namespace qv
