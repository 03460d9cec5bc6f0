#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/toolbar/action.h"

namespace qv {

using MonotonicInstant = std::chrono::steady_clock::time_point;

enum class AnimationKind : std::uint8_t {
    Highlighted = 0,    // 280 ms
    Unhighlighted = 1,  // 140 ms
    BecameCurrent = 2,  // 300 ms
    LeftCurrent = 3,    // 300 ms
    HoverIn = 4,        // 120 ms
    HoverOut = 5,       // 120 ms
};

// A running toolbar animation of one button.
struct Animation {
    AnimationKind kind = AnimationKind::Highlighted;
    Action target;
    MonotonicInstant start;
};

// What the previous update saw, to start animations for what changed since.
struct AnimationMemory {
    std::vector<Action> highlighted;
    std::optional<Action> current_color;
    std::optional<Action> hovered_swatch;
};

}  // namespace qv
