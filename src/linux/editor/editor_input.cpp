#include "linux/editor/editor_input.h"

#include <algorithm>
#include <cmath>

#include "core/editor/gestures.h"
#include "core/editor/undo_history.h"
#include "raster/text/text_engine.h"
#include "raster/text/wrap_text.h"
#include "ui/view/interface_scale.h"

namespace qv {

void refresh_gesture_modifiers(EditorApp& app) {
    EditorState& state = app.edit.ui.state;
    if (state.gesture) {
        state.gesture->shift = app.shift_held;
        state.gesture->alt = app.alt_held;
        state.gesture->ctrl = app.ctrl_held;
        Point at = state.gesture->latest;
        continue_gesture(state, at.x, at.y);
    }
}

void remeasure_text_object(TextEngine& engine, SceneObject& object) {
    Text* text = std::get_if<Text>(&object.kind);
    if (!text) return;
    std::pair<double, double> size;
    if (text->label && text->label->kind == LabelKind::Wrap)
        size = wrap_text(engine, text->text, text->size, text->label->wrap_width);
    else
        size = measure_text(engine, text->text, TextStyle::Annotation, text->size);
    text->extent = {size.first, size.second};
}

std::int32_t wheel_notches(std::int32_t& remainder, const shell::WheelInput& wheel, bool& moved) {
    double d = wheel.unit == shell::WheelUnit::Lines ? wheel.dy : wheel.dy / 40.0;
    double scaled = std::round(d * 120.0);
    moved = false;
    if (std::isnan(scaled)) return 0;
    std::int32_t s = std::int32_t(std::clamp(scaled, -32768.0, 32767.0));
    if (s == 0) return 0;
    moved = true;
    if ((remainder > 0 && s < 0) || (remainder < 0 && s > 0)) remainder = 0;
    std::int32_t total = remainder + s;
    remainder = total % 120;
    return total / 120;
}

bool handle_wheel(EditorApp& app, const shell::WheelInput& wheel) {
    bool moved = false;
    std::int32_t notches = wheel_notches(app.edit.wheel_remainder, wheel, moved);
    if (!moved) return false;
    EditorUiState& ui = app.edit.ui;
    update_ui_scale(ui);
    if (notches == 0) return true;
    app.edit.wheel_hint_pending = false;
    if (ui.state.tool != Tool::Eraser) ui.state.current_width = step_stroke_width(notches, ui.state.current_width);
    return true;
}

}  // namespace qv
