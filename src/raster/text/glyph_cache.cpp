/*
 * Renders glyph images with FreeType and keeps them by face, glyph and quarter-pixel bin. A cache
 * miss asks the font system for a sized FreeType face, shifts outlines by the sub-pixel bin, and
 * converts the bitmap to an 8-bit coverage mask or to straight-alpha RGBA. Every failure is cached
 * as an empty image, so a glyph that cannot be drawn is not loaded again.
 */
#include "raster/text/glyph_cache.h"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "raster/text/font_system.h"

namespace qv {
namespace {

GlyphImage from_gray(const FT_Bitmap& bitmap) {
    GlyphImage image;
    image.width = bitmap.width;
    image.height = bitmap.rows;
    image.pixels.resize(std::size_t{image.width} * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::uint8_t* out = image.pixels.data() + std::size_t{y} * image.width;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Mono bitmaps pack eight pixels a byte, leftmost in the high bit: x = 10 reads byte
            // 1, bit 5.
            for (std::uint32_t x = 0; x < image.width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        } else {
            std::copy(row, row + image.width, out);
        }
    }
    return image;
}

// Colour glyphs arrive premultiplied B, G, R, A; the blender wants straight R, G, B, A.
GlyphImage from_bgra(const FT_Bitmap& bitmap, double scale) {
    GlyphImage image;
    image.color = true;
    // A scale that is not finite or not positive falls back to 1, so the size computations below
    // cannot go wrong.
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    image.width = static_cast<std::uint32_t>(std::max(0.0, std::round(bitmap.width * s)));
    image.height = static_cast<std::uint32_t>(std::max(0.0, std::round(bitmap.rows * s)));
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Nearest-neighbour sampling: at s = 0.5, a 136-row strike gives 68 rows, and row 67 reads
        // source row 134.
        auto sy = std::min<std::uint32_t>(bitmap.rows - 1, static_cast<std::uint32_t>(y / s));
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(sy) * bitmap.pitch;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            auto sx = std::min<std::uint32_t>(bitmap.width - 1, static_cast<std::uint32_t>(x / s));
            const unsigned char* p = row + std::size_t{sx} * 4;
            std::uint8_t* out = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
            const unsigned a = p[3];
            const auto straight = [a](unsigned c) -> std::uint8_t {
                // Undoes premultiplication with rounding: c = 64 and a = 128 give (16320 + 64) /
                // 128 = 128.
                return a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
            };
            out[0] = straight(p[2]);
            out[1] = straight(p[1]);
            out[2] = straight(p[0]);
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    return image;
}

GlyphImage render(FontSystem& fonts, GlyphKey key) {
    FT_Face face = fonts.ft_face(key.face);
    if (!face) return {};
    // Unhinted, to match the unhinted metrics the font system shapes with.
    FT_Int32 flags = FT_LOAD_NO_HINTING;
    if (FT_HAS_COLOR(face)) flags |= FT_LOAD_COLOR;
    if (FT_Load_Glyph(face, key.glyph, flags) != 0) return {};
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Outlines use 26.6 fixed point, 64 units a pixel, so a quarter pixel is 16: bin 2 shifts
        // by 32.
        FT_Outline_Translate(&slot->outline, key.subpixel * 16, 0);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return {};
    } else if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
        return {};
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer) return {};
    GlyphImage image;
    double scale = 1.0;
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
        case FT_PIXEL_MODE_MONO:
            image = from_gray(bitmap);
            break;
        case FT_PIXEL_MODE_BGRA:
            // Fixed-size colour strikes are scaled to the size the shaper chose: a 136-ppem strike
            // at pixel size 20 gives a scale of about 0.147.
            if (!FT_IS_SCALABLE(face) && face->size && face->size->metrics.y_ppem > 0)
                scale = fonts.faces()[key.face].pixel_size / face->size->metrics.y_ppem;
            image = from_bgra(bitmap, scale);
            break;
        default:
            return {};
    }
    // The bearings are scaled as the image is, so the glyph stays at its pen position.
    image.left = static_cast<std::int32_t>(std::lround(slot->bitmap_left * scale));
    image.top = static_cast<std::int32_t>(std::lround(slot->bitmap_top * scale));
    return image;
}

}  // namespace

const GlyphImage& GlyphCache::get(FontSystem& fonts, GlyphKey key) {
    if (auto it = images_.find(key); it != images_.end()) return it->second;
    // Element references in an unordered_map survive rehashing, so the returned reference stays
    // valid as the cache grows.
    return images_.emplace(key, render(fonts, key)).first->second;
}

std::pair<std::int32_t, std::uint8_t> split_subpixel(float x) {
    if (!std::isfinite(x)) return {0, 0};
    const double whole = std::floor(static_cast<double>(x));
    const double frac = static_cast<double>(x) - whole;
    // The clamp keeps the cast in range and leaves room for the +1 when rounding up.
    const double clamped = std::clamp(whole, -2147483647.0, 2147483646.0);
    auto i = static_cast<std::int32_t>(clamped);
    // x = 10.3 gives {10, 1}; x = -0.1 gives whole -1 and fraction 0.9, so {0, 0}.
    if (frac < 0.125) return {i, 0};
    if (frac < 0.375) return {i, 1};
    if (frac < 0.625) return {i, 2};
    if (frac < 0.875) return {i, 3};
    return {i + 1, 0};
}

}  // namespace qv
