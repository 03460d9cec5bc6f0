#pragma once

#include <optional>

#include "core/geometry/box.h"
#include "ui/toolbar/action.h"
#include "ui/toolbar/animation.h"

namespace qv {

// How long the pointer rests on an item before its tooltip shows, and how long a hidden
// tooltip takes to fade out.
inline constexpr auto tooltip_delay = std::chrono::milliseconds(250);
inline constexpr auto tooltip_fade_time = std::chrono::milliseconds(120);

// A toolbar item under the pointer, or one of the two controls beside the region
// (`ActionKind::FullScreen`, `ActionKind::EditDimensions`), with its rectangle.
struct TooltipItem {
    Action action;
    Box rect;
};

// A tooltip fading out since `start`, from `opacity`; an item of kind `None` shows nothing.
struct TooltipFade {
    MonotonicInstant start;
    TooltipItem item;
    float opacity = 1.0f;
};

}  // namespace qv
