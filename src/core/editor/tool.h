#pragma once

#include <cstdint>

namespace qv {

// The current tool; the numbers are stored in the settings and carried by toolbar actions.
enum class Tool : std::uint8_t {
    Select = 0,
    Rectangle = 1,
    Ellipse = 2,
    Line = 3,
    Arrow = 4,
    Pen = 5,
    Highlighter = 6,
    Text = 7,
    TextBox = 8,
    Eraser = 9,
    Blur = 10,
};

inline constexpr std::uint8_t tool_count = 11;

}  // namespace qv
