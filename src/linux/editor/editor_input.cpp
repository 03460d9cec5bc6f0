/*
 * Turns held modifiers and wheel events into edits of the editor state, and measures text objects
 * for layout. A wheel delta becomes 1/120-notch units, which are added up into whole notches with
 * the partial notch kept in the app. Those notches then resize the open text box, the selected
 * texts or the size for new texts, or else step the stroke width through the same tool action a
 * toolbar press runs. Measuring picks wrapped or plain layout for each text, and the batch form
 * prepares all texts before it measures each one.
 */
#include "linux/editor/editor_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/editor/gestures.h"
#include "core/editor/selection_edits.h"
#include "core/editor/undo_history.h"
#include "linux/editor/editor_tools.h"
#include "raster/text/long_text.h"
#include "raster/text/text_engine.h"
#include "raster/text/wrap_text.h"
#include "ui/view/interface_scale.h"

namespace qv {

void refresh_gesture_modifiers(EditorApp& app) {
    EditorState& state = app.edit.ui.state;
    // Reapplies the current modifiers to the running gesture and replays its latest point, so the
    // shape changes without a pointer move; with no gesture nothing happens.
    if (state.gesture) {
        state.gesture->shift = app.held.shift;
        state.gesture->alt = app.held.alt;
        state.gesture->ctrl = app.held.ctrl;
        Point at = state.gesture->latest;
        continue_gesture(state, at.x, at.y);
    }
}

Extent text_extent_at(TextEngine& engine, const Text& text, double size) {
    std::pair<double, double> measured;
    // A wrap label lays the text out at its wrap width; any other text is measured on its own
    // lines in the annotation style.
    if (text.label && text.label->kind == LabelKind::Wrap)
        measured = wrap_text(engine, text.text, size, text.label->wrap_width);
    else
        measured = measure_text(engine, text.text, TextStyle::Annotation, size);
    return {measured.first, measured.second};
}

void remeasure_text_object(TextEngine& engine, SceneObject& object) {
    if (Text* text = std::get_if<Text>(&object.kind)) text->extent = text_extent_at(engine, *text, text->size);
}

void remeasure_text_objects(TextEngine& engine, std::span<SceneObject> objects) {
    std::vector<LongTextRequest> texts;
    std::vector<WrapRequest> wraps;
    for (const SceneObject& object : objects) {
        const Text* text = std::get_if<Text>(&object.kind);
        if (!text) continue;
        // Same split as text_extent_at, so each object is prepared the way the loop below then
        // measures it.
        if (text->label && text->label->kind == LabelKind::Wrap)
            wraps.push_back({text->text, text->size, text->label->wrap_width});
        else
            texts.push_back({text->text, TextStyle::Annotation, text->size});
    }
    // Both batches are prepared before any object is measured; after that each text object is
    // measured one by one with the same engine.
    prepare_wraps(engine, wraps);
    prepare_long_texts(engine, texts);
    for (SceneObject& object : objects) remeasure_text_object(engine, object);
}

std::int32_t wheel_units(const shell::WheelInput& wheel) {
    // Example: a pixel delta of 3 is 3 / 40 = 0.075 notch, which is 9 units; one line is 120
    // units. The clamp keeps an infinite delta within 16 bits.
    const double d = wheel.unit == shell::WheelUnit::Lines ? wheel.dy : wheel.dy / 40.0;
    const double scaled = std::round(d * 120.0);
    if (std::isnan(scaled)) return 0;
    return std::int32_t(std::clamp(scaled, -32768.0, 32767.0));
}

std::int32_t add_wheel_units(std::int32_t& remainder, std::int32_t units) {
    // Example: remainder 100 plus 60 units gives 160, so one notch is returned and 40 is kept.
    // Reversing with remainder 40 and -30 units drops the 40 first, keeps -30 and returns no
    // notch, since division truncates toward zero.
    if ((remainder > 0 && units < 0) || (remainder < 0 && units > 0)) remainder = 0;
    const std::int32_t total = remainder + units;
    remainder = total % 120;
    return total / 120;
}

bool handle_wheel(EditorApp& app, const shell::WheelInput& wheel) {
    const std::int32_t units = wheel_units(wheel);
    if (units == 0) return false;
    EditorUiState& ui = app.edit.ui;
    // While one of these holds the pointer the wheel must not resize what lies beneath.
    if (ui.picker || ui.dimension_fields || ui.eyedropper || ui.fill_mode) return true;
    update_ui_scale(ui);
    const std::int32_t notches = add_wheel_units(app.edit.wheel_remainder, units);
    // A partial notch changes nothing but still counts as handled.
    if (notches == 0) return true;
    app.edit.wheel_hint_pending = false;
    EditorState& state = ui.state;

    // Precedence: the open text box, then the selected texts, then the text tools' size for new
    // texts, and only then the width step.
    if (ui.text_editor) {
        TextField& box = *ui.text_editor;
        const float size = float(step_text_size(notches, box.size));
        if (size != box.size) box.size = ui.scale.new_text_size = size;
        return true;
    }
    std::vector<TextSizeChange> changes;
    for (const IdSet selected = selected_set(state); const SceneObject& object : state.objects) {
        const Text* text = std::get_if<Text>(&object.kind);
        if (!text || !selected.contains(object.id)) continue;
        const double size = step_text_size(notches, text->size);
        changes.push_back({object.id, size, text_extent_at(*app.text_engine, *text, size)});
        // With several selected texts, the size for new texts ends up as the last one's stepped
        // size.
        ui.scale.new_text_size = float(size);
    }
    if (!changes.empty()) {
        set_text_sizes(state, changes);
        ui.size_badge = false;
        return true;
    }
    if (state.tool == Tool::Text || state.tool == Tool::TextBox) {
        ui.scale.new_text_size = float(step_text_size(notches, ui.scale.new_text_size));
        return true;
    }
    const Action step = make_action(notches > 0 ? ActionKind::WidthUp : ActionKind::WidthDown);
    // One width action per notch, so -3 notches runs WidthDown three times.
    for (std::int32_t i = 0; i < std::abs(notches); ++i) select_tool(app, step);
    return true;
}

}  // namespace qv
