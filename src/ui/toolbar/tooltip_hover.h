#pragma once

#include <optional>

#include "ui/toolbar/tooltip_state.h"

namespace qv {

struct EditorUiState;

// Whether two hovered items are the same for the tooltip: same kind, same tool or colour
// where the kind carries one, same rectangle.
bool same_tooltip_item(const TooltipItem& a, const TooltipItem& b);

// The item a tooltip would be about under the pointer: the first enabled toolbar button
// holding it, else (outside region selection) the full-screen button or the size label;
// none while the colour picker is open.
std::optional<TooltipItem> hovered_tooltip_item(const EditorUiState& app);

// Follows the pointer after a move: when the hovered item changed, the tooltip that was
// shown (or is still fading) fades out from now, and the rest delay starts again.
void track_tooltip_hover(EditorUiState& app, MonotonicInstant now);

}  // namespace qv
