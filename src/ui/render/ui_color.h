#pragma once

#include <cstdint>

#include "core/document/scene_object.h"
#include "raster/canvas/draw_color.h"

namespace qv {

// An interface colour written as 0xRRGGBB, with its opacity.
constexpr DrawColor ui_color(std::uint32_t hex, float opacity = 1.0f) {
    return DrawColor{opacity, std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex)};
}
constexpr DrawColor ui_color(Rgb c, float opacity = 1.0f) { return DrawColor{opacity, c.r, c.g, c.b}; }

}  // namespace qv
