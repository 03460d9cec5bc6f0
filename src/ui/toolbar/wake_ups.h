#pragma once

#include <optional>

#include "ui/toolbar/animation.h"

namespace qv {

struct EditorUiState;

// How long the loop may sleep before the interface changes on its own: 16 ms while a
// toolbar animation runs or a tooltip fades, the rest of the tooltip delay while the
// pointer rests on an item; none when nothing is pending.
std::optional<std::chrono::milliseconds> interface_wake_delay(const EditorUiState& app, MonotonicInstant now);

}  // namespace qv
