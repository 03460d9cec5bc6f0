#pragma once

#include <cstdint>
#include <optional>

#include "core/editor/tool.h"
#include "core/geometry/point.h"
#include "ui/view/monitors.h"

namespace qv {

// The sizes that follow the interface scale, and the scale they were last fitted to.
struct ScaledSizes {
    double current_width = 3.0;  // stroke width
    double eraser_size = 14.0;
    float new_text_size = 24.0f;  // text size of new texts
    double last_applied_scale = 1.0;
};

// Where the interface scale is read: the middle of the selected region when there is
// one, else the pointer.
Point scale_focus(const std::optional<WindowRect>& selection, Point pointer);

// Sets `ui_scale` to the scale at `focus` and, when that differs from the scale the sizes
// were last fitted to, rescales the stroke width, eraser size and text size in proportion
// (whole numbers, clamped to 1..40, 4..128 and 8..300).
void update_ui_scale(const MonitorLayout& layout, Point focus, double& ui_scale, ScaledSizes& sizes);

// Diameter of the brush preview under the pointer: the highlighter draws five times the
// stroke width, the eraser its own size.
double brush_preview_size(Tool tool, const ScaledSizes& sizes);

// One wheel notch or shortcut step per unit of `steps` along the stroke-width ladder
// (1..40); a value between rungs snaps to the neighbouring rung in the step's direction.
double step_stroke_width(std::int32_t steps, double width);
// The same along the text-size ladder (8..300).
double step_text_size(std::int32_t steps, double size);

}  // namespace qv
