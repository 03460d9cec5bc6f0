#pragma once

#include <optional>

#include "raster/canvas/canvas.h"
#include "text/message_id.h"
#include "ui/view/monitors.h"

namespace qv {

struct EditorUiState;

// The size label (or, while the dimension fields are edited, the sign between them), the
// full-screen button and the fields' error popup beside the region.
void render_selection_controls(Canvas& canvas, const EditorUiState& app, bool fields_active,
                               std::optional<MessageId> error);

// Whether the region is still the full-screen rectangle of the last switch, so the button
// offers the way back.
bool full_screen_restorable(const EditorUiState& app);

}  // namespace qv
