#pragma once

#include <cmath>
#include <cstdint>

namespace qv {

// The colour of every drawing primitive: an opacity meant to lie in 0..1 and the colour's
// bytes. Opacity 1 paints the colour unchanged; out of range opacities are clamped, NaN
// counts as 0.
struct DrawColor {
    float opacity = 1;
    std::uint8_t r = 0, g = 0, b = 0;
};

// The paint's alpha byte: opacity clamped to 0..1, × 255, rounded half away from zero.
inline std::uint8_t paint_alpha(float opacity) {
    if (!(opacity > 0.0f)) return 0;
    if (opacity >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::round(opacity * 255.0f));
}

}  // namespace qv
