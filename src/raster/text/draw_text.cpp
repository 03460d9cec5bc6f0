#include "raster/text/draw_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/canvas/draw_image.h"
#include "raster/canvas/narrow.h"
#include "raster/text/font_system.h"
#include "raster/text/long_text.h"
#include "raster/text/text_engine.h"

namespace qv {
namespace {

// Half away from zero, saturating to the 32-bit range; NaN gives 0.
std::int64_t round_saturating(float v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(static_cast<double>(v));
    return static_cast<std::int64_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// The cut: at most the distance to the edge, rounded up; a negative or NaN room is none.
std::uint32_t cut_to(std::uint32_t length, float room) {
    const float up = std::ceil(room);
    if (!(up > 0.0f)) return 0;
    if (up >= static_cast<float>(length)) return length;
    return static_cast<std::uint32_t>(up);
}

inline unsigned div255(unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

struct Source {
    std::uint8_t b, g, r;
};

#if defined(__SSE2__)
// div255 on eight 16-bit lanes; every value blended here is at most 255 × 255, so the
// sums stay inside 16 bits and the result is the scalar one, bit for bit.
inline __m128i div255_lanes(__m128i v) {
    const __m128i t = _mm_add_epi16(v, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Four pixels of a coverage-mask glyph row blended at once, as blend_rows<false> does one.
// A coverage of 0 gives back the pixel itself (div255 of 255 × d is d), so it needs no test.
inline void blend_four(std::uint8_t* d, std::uint32_t coverage, unsigned alpha, __m128i source) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(coverage)), zero);
    const __m128i kk = div255_lanes(_mm_mullo_epi16(k, _mm_set1_epi16(static_cast<short>(alpha))));
    const __m128i pairs = _mm_unpacklo_epi16(kk, kk);
    const __m128i kk_lo = _mm_unpacklo_epi32(pairs, pairs);  // pixels 0 and 1, each channel
    const __m128i kk_hi = _mm_unpackhi_epi32(pairs, pairs);  // pixels 2 and 3
    const __m128i full = _mm_set1_epi16(255);
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i lo = _mm_unpacklo_epi8(pixels, zero), hi = _mm_unpackhi_epi8(pixels, zero);
    const __m128i out_lo =
        div255_lanes(_mm_add_epi16(_mm_mullo_epi16(source, kk_lo), _mm_mullo_epi16(lo, _mm_sub_epi16(full, kk_lo))));
    const __m128i out_hi =
        div255_lanes(_mm_add_epi16(_mm_mullo_epi16(source, kk_hi), _mm_mullo_epi16(hi, _mm_sub_epi16(full, kk_hi))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(out_lo, out_hi));
}
#endif

// Blends one glyph straight into the pixmap with integer arithmetic. Pixel bytes are B, G,
// R, A; every channel, alpha included, moves towards its source by the coverage.
template <bool Colour>
void blend_rows(Pixmap& pixmap, const GlyphImage& image, std::int64_t c0, std::int64_t c1, std::int64_t r0,
                std::int64_t r1, std::int64_t ix, std::int64_t iy, unsigned alpha, Source colour) {
    for (std::int64_t r = r0; r < r1; ++r) {
        std::uint8_t* row = pixmap.pixels.data() + static_cast<std::size_t>(iy + r) * pixmap.stride();
        const std::size_t line = static_cast<std::size_t>(r) * image.width;
        std::int64_t c = c0;
#if defined(__SSE2__)
        // Labels are drawn by the thousand: a mask glyph's row goes four pixels at a time.
        if constexpr (!Colour) {
            const __m128i source = _mm_setr_epi16(colour.b, colour.g, colour.r, 255, colour.b, colour.g, colour.r, 255);
            for (; c + 4 <= c1; c += 4) {
                std::uint32_t coverage;
                std::memcpy(&coverage, image.pixels.data() + line + static_cast<std::size_t>(c), 4);
                if (coverage == 0) continue;
                blend_four(row + static_cast<std::size_t>(ix + c) * 4, coverage, alpha, source);
            }
        }
#endif
        for (; c < c1; ++c) {
            const std::size_t at = line + static_cast<std::size_t>(c);
            Source s = colour;
            unsigned k;
            if constexpr (Colour) {
                const std::uint8_t* p = image.pixels.data() + at * 4;
                s = {p[2], p[1], p[0]};
                k = p[3];
            } else {
                k = image.pixels[at];
            }
            if (k == 0) continue;
            const unsigned kk = div255(alpha * k);
            if (kk == 0) continue;
            std::uint8_t* d = row + static_cast<std::size_t>(ix + c) * 4;
            const unsigned keep = 255 - kk;
            d[0] = static_cast<std::uint8_t>(div255(s.b * kk + d[0] * keep));
            d[1] = static_cast<std::uint8_t>(div255(s.g * kk + d[1] * keep));
            d[2] = static_cast<std::uint8_t>(div255(s.r * kk + d[2] * keep));
            d[3] = static_cast<std::uint8_t>(div255(255 * kk + d[3] * keep));
        }
    }
}

void blend_glyph(Pixmap& pixmap, const std::optional<PixelRect>& clip, const GlyphImage& image, std::uint32_t w,
                 std::uint32_t h, std::int64_t ix, std::int64_t iy, unsigned alpha, Source colour) {
    std::int64_t left = 0, top = 0, right = pixmap.width, bottom = pixmap.height;
    if (clip) {
        left = std::max<std::int64_t>(left, clip->x);
        top = std::max<std::int64_t>(top, clip->y);
        right = std::min<std::int64_t>(right, std::int64_t{clip->x} + clip->width);
        bottom = std::min<std::int64_t>(bottom, std::int64_t{clip->y} + clip->height);
    }
    const std::int64_t c0 = std::max<std::int64_t>(0, left - ix), c1 = std::min<std::int64_t>(w, right - ix);
    const std::int64_t r0 = std::max<std::int64_t>(0, top - iy), r1 = std::min<std::int64_t>(h, bottom - iy);
    if (c0 >= c1 || r0 >= r1) return;
    if (image.color)
        blend_rows<true>(pixmap, image, c0, c1, r0, r1, ix, iy, alpha, colour);
    else
        blend_rows<false>(pixmap, image, c0, c1, r0, r1, ix, iy, alpha, colour);
}

// The glyph as a small premultiplied image for the rasteriser (rotated or scaled text).
void draw_glyph_transformed(Canvas& canvas, const GlyphImage& image, std::uint32_t w, std::uint32_t h, unsigned alpha,
                            Source colour, const Transform& t) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) {
            const std::size_t at = std::size_t{r} * image.width + c;
            Source s = colour;
            unsigned k;
            if (image.color) {
                const std::uint8_t* p = image.pixels.data() + at * 4;
                s = {p[2], p[1], p[0]};
                k = p[3];
            } else {
                k = image.pixels[at];
            }
            const unsigned kk = div255(alpha * k);
            std::uint8_t* out = pixels.data() + (std::size_t{r} * w + c) * 4;
            out[0] = static_cast<std::uint8_t>(div255(s.b * kk));
            out[1] = static_cast<std::uint8_t>(div255(s.g * kk));
            out[2] = static_cast<std::uint8_t>(div255(s.r * kk));
            out[3] = static_cast<std::uint8_t>(kk);
        }
    }
    draw_image(canvas, pixels.data(), w, h, w * 4, t);
}

}  // namespace

namespace {

// What every glyph of one draw_text call shares.
struct GlyphPass {
    Canvas& canvas;
    Transform m;
    bool fast;
    float x0, y0, x1, y1;
    bool cut;
    unsigned alpha;
    Source colour;
};

// The glyphs of one line whose baseline lies `baseline` below the text's top.
void draw_glyphs(const GlyphPass& pass, const std::vector<PlacedGlyph>& glyphs, float baseline) {
    Canvas& canvas = pass.canvas;
    TextEngine& engine = canvas.engine;
    for (const PlacedGlyph& g : glyphs) {
        const auto [gx, subpixel] = split_subpixel(g.x);
        const std::int64_t gy = round_saturating(baseline + g.y);
        const GlyphImage& image = engine.glyph_cache.get(*engine.font_system, {g.face, g.glyph, subpixel});
        if (image.width == 0 || image.height == 0) continue;
        const float px = pass.x0 + static_cast<float>(std::int64_t{gx} + image.left);
        const float py = pass.y0 + static_cast<float>(gy - image.top);
        std::uint32_t w = image.width, h = image.height;
        if (pass.cut) {
            w = cut_to(w, pass.x1 - px);
            h = cut_to(h, pass.y1 - py);
        }
        if (w == 0 || h == 0) continue;
        if (pass.fast) {
            const std::int64_t ix = round_saturating(px + pass.m.tx), iy = round_saturating(py + pass.m.ty);
            canvas.note_ink(Box{double(ix) + 1, double(iy) + 1, double(ix) + w - 1, double(iy) + h - 1});
            if (!canvas.measure_only)
                blend_glyph(canvas.pixmap, canvas.writable(), image, w, h, ix, iy, pass.alpha, pass.colour);
        } else {
            draw_glyph_transformed(canvas, image, w, h, pass.alpha, pass.colour, pass.m * Transform::translate(px, py));
        }
    }
}

// The rows or the columns of the text (from its top or its left edge, in its own
// coordinates) that can put a pixel on the pixmap under `m`, with room for rounding and
// filtering; none when that is not known.
std::optional<std::pair<double, double>> span_in_view(const Transform& m, const Pixmap& pixmap, float from,
                                                      bool columns) {
    if (!m.is_invertible()) return std::nullopt;
    const double det = double{m.sx} * m.sy - double{m.kx} * m.ky;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    constexpr double grow = 4;  // device pixels a glyph image may spread by under filtering
    for (const double dx : {-grow, double(pixmap.width) + grow})
        for (const double dy : {-grow, double(pixmap.height) + grow}) {
            const double v = columns ? (double{m.sy} * (dx - m.tx) - double{m.kx} * (dy - m.ty)) / det
                                     : (-double{m.ky} * (dx - m.tx) + double{m.sx} * (dy - m.ty)) / det;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
    // Positions are single precision: keep well clear of their rounding.
    const double slack = 4 + 1e-5 * (std::abs(low) + std::abs(high) + std::abs(double{from}));
    return std::pair{low - from - slack, high - from + slack};
}

// A long text: only the lines whose glyphs may reach the pixmap are laid out and drawn,
// and of a long line cut into pieces only the pieces that may, each placed exactly where
// the whole text's layout places it.
void draw_long_text(const GlyphPass& pass, std::string_view text, TextStyle style, double size) {
    TextEngine& engine = pass.canvas.engine;
    const LongText& t = long_text(engine, text, style, size);
    const auto rows = span_in_view(pass.m, pass.canvas.pixmap, pass.y0, false);
    const auto columns = span_in_view(pass.m, pass.canvas.pixmap, pass.x0, true);
    const float lh = line_height(style, t.size);
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        const LongTextLine& line = t.lines[i];
        if (!(line.ink_top <= line.ink_bottom)) continue;
        const float top = static_cast<float>(i) * lh;
        if (rows && (double{top} + line.ink_bottom < rows->first || double{top} + line.ink_top > rows->second))
            continue;
        const float baseline = top + (lh - (line.ascent + line.descent)) / 2 + line.ascent;
        const std::string_view whole = t.line(i);
        if (columns) plan_line_pieces(engine, t, i);
        if (!line.pieces || !columns) {
            const LayoutEntry& entry = layout_entry(engine, layout_text(engine, whole, style, size));
            draw_glyphs(pass, entry.layout.lines.front().glyphs, baseline);
            continue;
        }
        const std::vector<LongLinePiece>& pieces = *line.pieces;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const LongLinePiece& piece = pieces[k];
            if (!(piece.ink_left <= piece.ink_right) || piece.ink_right < columns->first ||
                piece.ink_left > columns->second)
                continue;
            const std::size_t end = k + 1 < pieces.size() ? pieces[k + 1].start : whole.size();
            const std::string_view part = whole.substr(piece.start, end - piece.start);
            const LayoutEntry& entry = layout_entry(engine, layout_text_from(engine, part, style, size, piece.pen));
            draw_glyphs(pass, entry.layout.lines.front().glyphs, baseline);
        }
    }
}

}  // namespace

void draw_text(Canvas& canvas, std::string_view text, const Box& rect, TextStyle style, DrawColor color, double size,
               const Transform& transform, bool cut) {
    TextEngine& engine = canvas.engine;
    const bool long_one = is_long_text(engine, text);
    const LayoutEntry* entry = long_one ? nullptr : &layout_entry(engine, layout_text(engine, text, style, size));
    const unsigned alpha = paint_alpha(color.opacity);
    if (alpha == 0 || !canvas.pixmap.holds_all_pixels()) return;
    const Transform m = canvas.transform * transform;
    const GlyphPass pass{canvas,
                         m,
                         m.is_translation(),
                         narrow(rect.x0),
                         narrow(rect.y0),
                         narrow(rect.x1),
                         narrow(rect.y1),
                         cut,
                         alpha,
                         Source{color.b, color.g, color.r}};
    if (canvas.paint_record) {
        note_paint_header(canvas, 'T', color, m);
        const float box[4] = {pass.x0, pass.y0, pass.x1, pass.y1};
        canvas.note_paint(box, sizeof box);
        canvas.note_paint_value(static_cast<std::uint8_t>(style));
        canvas.note_paint_value(size);
        canvas.note_paint_value(cut);
        canvas.note_paint_value(text.size());
        canvas.note_paint(text.data(), text.size());
    }

    if (pass.fast) canvas.begin_direct_access();
    if (long_one) {
        draw_long_text(pass, text, style, size);
    } else {
        for (const LaidOutText::Line& line : entry->layout.lines) draw_glyphs(pass, line.glyphs, line.baseline);
    }
    if (pass.fast) canvas.end_direct_access();
}

void draw_text_plain(Canvas& canvas, std::string_view text, const Box& rect, DrawColor color, double size) {
    draw_text(canvas, text, rect, TextStyle::Interface, color, size, Transform::identity(), true);
}

Status draw_cached_raster(Canvas& canvas, std::string_view name, std::uint64_t stamp, std::uint32_t width,
                          std::uint32_t height, const void* argument, RasterFn render, const Box& rect) {
    auto& cache = canvas.engine.raster_cache;
    auto entry = std::find_if(cache.begin(), cache.end(), [&](const CachedRaster& e) { return e.name == name; });
    if (entry == cache.end() || entry->stamp != stamp) {
        std::vector<std::uint8_t> pixels = render ? render(argument) : std::vector<std::uint8_t>{};
        auto expected = bgra_byte_len(width, height);
        if (!expected || pixels.size() != *expected) return fail("Raster buffer length");
        // The callback's B, G, R, A bytes are already the pixmap's order.
        if (entry != cache.end()) {
            *entry = CachedRaster{std::string(name), stamp, std::move(pixels), width, height};
        } else {
            cache.push_back(CachedRaster{std::string(name), stamp, std::move(pixels), width, height});
            entry = cache.end() - 1;
        }
    }
    if (entry->width == 0 || entry->height == 0) return {};
    const float x0 = narrow(rect.x0), y0 = narrow(rect.y0);
    const float sx = narrow((rect.x1 - rect.x0) / entry->width), sy = narrow((rect.y1 - rect.y0) / entry->height);
    const Transform t = canvas.transform * Transform::translate(x0, y0) * Transform::scale(sx, sy);
    draw_image(canvas, entry->pixels.data(), entry->width, entry->height, entry->width * 4, t);
    return {};
}

}  // namespace qv
