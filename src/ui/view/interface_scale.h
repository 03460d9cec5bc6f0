#pragma once

#include <cstdint>
#include <optional>

#include "core/editor/editor_state.h"
#include "core/geometry/point.h"
#include "ui/view/monitors.h"

namespace qv {

// The editor window's part of what follows the interface scale: the text size for new
// texts, and the scale the sizes were last fitted to.
struct ScaleFollowers {
    float new_text_size = 24.0f;
    double last_applied_scale = 1.0;
};

// Where the interface scale is read: the middle of the selected region when there is
// one, else the pointer.
Point scale_focus(const std::optional<Box>& selection, Point pointer);

// The interface scale at the focus; document-space sizes use the same scale.
double ui_scale_at_focus(const MonitorLayout& layout, const std::optional<Box>& selection, Point pointer);
inline double document_ui_scale(const MonitorLayout& layout, const std::optional<Box>& selection, Point pointer) {
    return ui_scale_at_focus(layout, selection, pointer);
}

// Sets the state's `ui_scale` to the scale at `focus` and, when that differs from the scale
// the sizes were last fitted to, rescales the stroke width, eraser size and new-text size
// in proportion (whole numbers, clamped to 1..40, 4..128 and 8..300).
void update_ui_scale(const MonitorLayout& layout, Point focus, EditorState& state, ScaleFollowers& followers);

// Diameter of the brush preview under the pointer: the highlighter draws five times the
// stroke width, the eraser its own size, every other tool the stroke width.
double brush_preview_size(const EditorState& state);

// One wheel notch or shortcut step per unit of `steps` along the stroke-width ladder
// (1..40); a value between rungs snaps to the neighbouring rung in the step's direction.
double step_stroke_width(std::int32_t steps, double width);
// The same along the text-size ladder (8..300).
double step_text_size(std::int32_t steps, double size);

}  // namespace qv
