#pragma once

#include <cstdint>

namespace qv {

// Chooses the font and line spacing of a text.
enum class TextStyle : std::uint8_t {
    Interface = 0,   // generic sans-serif, weight 400, lines 1.33 × size apart
    Annotation = 1,  // the embedded Roboto Medium, weight 500, lines 1.2 × size apart
};

// The distance between lines, in single precision as every layout computes it.
inline float line_height(TextStyle style, float size) { return (style == TextStyle::Annotation ? 1.2f : 1.33f) * size; }

}  // namespace qv
