#pragma once

#include <cstdint>
#include <optional>

#include "core/geometry/point.h"

namespace qv {

struct EditorUiState;

// The region handle within 8 × the interface scale of `p`: 0 top-left, then clockwise to 7
// left; the first in that order wins.
std::optional<std::uint8_t> selection_handle_at(const EditorUiState& app, Point p);

// Switches the region to the monitor under the controls' button, or back to the region it
// had before when it was not changed since.
void toggle_full_screen_selection(EditorUiState& app);

// The rotation handle of the selection, kept 8 × the interface scale inside the window.
std::optional<Point> rotation_handle_on_screen(const EditorUiState& app);

}  // namespace qv
