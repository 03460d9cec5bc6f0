#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qv {

class FontSystem;

// Which image of a glyph: the face (font and size), the glyph, and the quarter-pixel
// horizontal position it is drawn at.
struct GlyphKey {
    std::uint32_t face = 0;
    std::uint32_t glyph = 0;
    std::uint8_t subpixel = 0;  // 0..3, in quarters of a pixel

    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& key) const {
        std::uint64_t v = (std::uint64_t{key.face} << 34) ^ (std::uint64_t{key.glyph} << 2) ^ key.subpixel;
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdULL;
        v ^= v >> 33;
        return static_cast<std::size_t>(v);
    }
};

// A rendered glyph: a coverage mask (one byte a pixel) or a colour image (R, G, B, A bytes,
// not premultiplied) placed `left` pixels right of and `top` pixels above its pen position.
// An empty image (width or height 0) remembers that the glyph draws nothing.
struct GlyphImage {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool color = false;
    std::vector<std::uint8_t> pixels;
};

// Glyph images for the life of the engine.
class GlyphCache {
public:
    // The image of a glyph, rendered on first use.
    const GlyphImage& get(FontSystem& fonts, GlyphKey key);
    std::size_t size() const { return images_.size(); }

private:
    std::unordered_map<GlyphKey, GlyphImage, GlyphKeyHash> images_;
};

// Splits a pen position into a whole pixel and a quarter-pixel bin, as glyph images are
// rendered for: fractions of 7/8 and more round up to the next pixel, bin 0.
std::pair<std::int32_t, std::uint8_t> split_subpixel(float x);

}  // namespace qv
