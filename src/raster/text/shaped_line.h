#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "raster/text/text_style.h"

namespace qv {

class FontSystem;

// A glyph placed on a line: pen position in pixels from the line's start (x) and from its
// baseline (y, downwards), in the face the shaper chose.
struct PlacedGlyph {
    std::uint32_t face;
    std::uint32_t glyph;
    float x;
    float y;
};

// One line of text shaped on a single run of the text engine: itemised by script and font
// coverage (so it falls back across scripts), shaped, and put in visual order. Never breaks.
struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;  // visual order; glyphs with no image left out
    float width = 0;                  // advance width in pixels
    float ascent = 0;                 // the largest ascent and descent of the line's fonts
    float descent = 0;
};

// Sizes the shaper works with: annotations are at most 300 pixels and interface texts far
// smaller, so a size outside this range can only come from damaged input; it is shaped at
// the nearest size inside, which keeps glyph images and layouts bounded.
inline constexpr float min_shaping_size = 1.0f / 64;
inline constexpr float max_shaping_size = 1024.0f;
float shaping_size(float size);

// Where the glyphs of a shaped line come from, for cutting the line into pieces that shape
// alone as they do in it.
struct ShapeTrace {
    // Every run goes left to right and the line is valid UTF-8, so glyphs follow the text.
    bool in_order = true;
    // Per glyph, drawable or not: the byte offset of its cluster, the pen before it (in the
    // shaper's units) and whether it is among the line's glyphs.
    struct Glyph {
        std::uint32_t cluster;
        bool drawable;
        std::int64_t pen;
    };
    std::vector<Glyph> glyphs;
    std::int64_t end_pen = 0;
};

// The shaper's units: 1/1024 pixel.
inline constexpr int shaper_units = 1024;

// `line` holds no line feed. Invalid UTF-8 bytes are shaped as U+FFFD. The pen starts at
// `pen_start` (in the shaper's units), as it does for the rest of a longer line. With
// `trace`, where each glyph comes from is recorded in it.
ShapedLine shape_line(FontSystem& fonts, std::string_view line, TextStyle style, float size, std::int64_t pen_start = 0,
                      ShapeTrace* trace = nullptr);

// Estimated advance widths of every prefix of `line` from one shaping of the whole line:
// element q is the width of line[0, q) for each byte offset q (0 ≤ q ≤ size). A cluster's
// advance is shared evenly among its characters. Shaping a prefix alone can differ slightly
// at its end (kerning with the next character, joining forms); callers that need exact
// widths near a limit measure there. With `clusters`, the shaper's clusters of more than one
// character are added to it as [start, end) byte ranges of `line`, in order: a piece cut
// inside one shapes its part of the cluster alone, which the shared advance does not tell.
std::vector<double> prefix_advances(FontSystem& fonts, std::string_view line, TextStyle style, float size,
                                    std::vector<std::pair<std::size_t, std::size_t>>* clusters = nullptr);

}  // namespace qv
