#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/document/scene_object.h"
#include "core/editor/editor_state.h"
#include "core/geometry/point.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/picker/colour_picker.h"
#include "ui/text/text_field.h"
#include "ui/toolbar/animation.h"
#include "ui/toolbar/tooltip_state.h"
#include "ui/view/interface_scale.h"
#include "ui/view/monitors.h"

namespace qv {

// A drag of the selected region: a new region from `anchor`, or one of its eight handles
// (0 top-left, clockwise to 7 left). `before` is the region at the press, which Escape puts
// back.
struct RegionDrag {
    Point anchor;
    std::optional<Box> before;
    std::optional<std::uint8_t> handle;
};

// The last switch of the region to full screen: the region before, and the rectangle it
// was switched to.
struct FullScreenSwitch {
    Box before;
    Box target;
};

// The creation drag of a new text box, in document points.
struct TextBoxDrag {
    Point press;
    Point current;
};

// The measured widths that size the controls beside the region.
struct ControlsMeasure {
    enum class Kind : std::uint8_t { None, Label, Fields } kind = Kind::None;
    double label_width = 0.0;
    double field_widths[2] = {0.0, 0.0};
};

// The part of the editor's state record that the interface logic reads and writes: the
// editing state, the region, the monitors, the pointer and the interface pieces. The
// editor window holds it together with its window, images and caches.
struct EditorUiState {
    EditorState state;
    std::optional<Box> region;
    std::vector<MonitorRect> monitors;
    std::uint32_t window_width = 0;
    std::uint32_t window_height = 0;
    double pointer_x = -100.0;
    double pointer_y = -100.0;
    // `text_size` (for new texts) and the scale the sizes were last fitted to.
    ScaleFollowers scale;
    // No region exists yet, or one is being dragged out: the toolbar is hidden.
    bool selecting_region = true;
    Rgb custom_color = default_object_color;
    std::uint8_t mini_toolbar = 0;
    std::uint8_t mini_toolbar_fold = 0;

    std::optional<RegionDrag> region_drag;
    std::optional<FullScreenSwitch> full_screen_switch;
    std::optional<std::uint64_t> stored_text_id;
    std::optional<LabelMode> new_text_label_mode = LabelMode{LabelKind::Fit, 0.0};  // absent: plain
    std::vector<Animation> animations;
    std::optional<AnimationMemory> animation_memory;
    std::optional<ColorPicker> picker;
    std::optional<Rgb> last_ink;
    bool eyedropper = false;
    bool fill_mode = false;
    bool size_badge = false;
    bool toolbar_visible = true;
    bool text_color_target = false;

    std::optional<TextField> text_editor;
    std::optional<TextBoxDrag> text_box_drag;
    std::optional<DimensionFields> dimension_fields;
    ControlsMeasure controls_measure;

    // Written by pointer handling, read by the frame and the loop's wake-ups.
    std::optional<TooltipItem> tooltip_hover;
    std::optional<MonotonicInstant> tooltip_hover_since;
    std::optional<TooltipFade> tooltip_fade;
};

inline MonitorLayout monitor_layout(const EditorUiState& app) {
    return {app.monitors, app.window_width, app.window_height};
}
inline Point pointer_point(const EditorUiState& app) { return {app.pointer_x, app.pointer_y}; }
inline std::optional<Box> region_box(const EditorUiState& app) { return app.region; }
// The interface scale at the region's centre, else at the pointer.
inline double app_ui_scale(const EditorUiState& app) {
    return ui_scale_at_focus(monitor_layout(app), app.region, pointer_point(app));
}
// Rescales what follows the interface scale when the monitor under the focus changed.
inline void update_ui_scale(EditorUiState& app) {
    update_ui_scale(monitor_layout(app), scale_focus(app.region, pointer_point(app)), app.state, app.scale);
}

}  // namespace qv
