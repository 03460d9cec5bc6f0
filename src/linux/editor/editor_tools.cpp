/*
 * Turns toolbar and shortcut actions into changes of the editor state. select_tool is the single
 * entry: it turns the eyedropper off and, for most actions, cancels the running gesture and clears
 * fill mode, then dispatches on the action kind. Colour actions go through set_color, which sends
 * the colour either to text ink or to the current colour. Width actions go through step_width,
 * which resizes selected objects under one undo step, resizes the stroke being drawn, or moves the
 * eraser along the fixed size ladder.
 */
#include "linux/editor/editor_tools.h"

#include <algorithm>
#include <array>

#include "core/editor/selection_edits.h"
#include "core/editor/undo_history.h"
#include "ui/overlay/region_handles.h"
#include "ui/picker/colour_picker.h"
#include "ui/render/render_colour_picker.h"
#include "ui/view/interface_scale.h"

namespace qv {
namespace {

// Eraser sizes in ascending order; the binary searches in step_eraser_size depend on that order,
// so any new rung must keep it.
constexpr std::array<double, 21> eraser_ladder{4,  5,  6,  7,  8,  10, 12, 14, 16,  20, 24,
                                               28, 32, 40, 48, 56, 64, 80, 96, 112, 128};

bool is_blur(const SceneObject& object) { return std::holds_alternative<Blur>(object.kind); }

// Only a Text whose label is set counts as boxed text; plain text and every other kind do not.
bool is_boxed_text(const SceneObject& object) {
    const Text* text = std::get_if<Text>(&object.kind);
    return text && text->label;
}

void set_color(EditorApp& app, Rgb color) {
    EditorUiState& ui = app.edit.ui;
    EditorState& state = ui.state;
    // Text ink is chosen only when the text target is on and fill mode is off, and then only if
    // the text-box tool is active or any selected object is boxed text; otherwise the colour falls
    // through to the current colour below.
    if (ui.text_color_target && !ui.fill_mode) {
        bool ink_target = state.tool == Tool::TextBox;
        for (const IdSet selected = selected_set(state); const SceneObject& object : state.objects)
            if (selected.contains(object.id) && is_boxed_text(object)) ink_target = true;
        if (ink_target) {
            // This branch leaves current_color untouched, so objects drawn afterwards keep their
            // colour; an open text editor takes the ink instead of the selection.
            ui.last_ink = color;
            if (ui.text_editor)
                ui.text_editor->ink = color;
            else
                apply_ink_to_selection(state, color);
            return;
        }
    }
    state.current_color = color;
    if (ui.text_editor)
        ui.text_editor->color = color;
    else
        apply_color_to_selection(state);
}

void step_width(EditorApp& app, int n) {
    EditorUiState& ui = app.edit.ui;
    EditorState& state = ui.state;
    bool any_selected = false, any_unblurred = false;
    const IdSet selected = selected_set(state);
    for (const SceneObject& object : state.objects) {
        if (!selected.contains(object.id)) continue;
        any_selected = true;
        if (!is_blur(object)) any_unblurred = true;
    }
    // When every selected object is a blur there is no width to step, and with nothing selected
    // the blur tool has none either; both cases return before the size badge is shown.
    if (any_selected && !any_unblurred) return;
    if (!any_selected && state.tool == Tool::Blur) return;
    ui.size_badge = true;
    // The eraser tool steps only the eraser size, even when non-blur objects are selected.
    if (state.tool == Tool::Eraser) {
        state.eraser_size = step_eraser_size(state.eraser_size, n);
        return;
    }
    const bool drawing = state.gesture && std::holds_alternative<gesture::Draw>(state.gesture->kind);
    // Selected objects are stepped only when no stroke is being drawn; the baseline is cloned
    // before any change, so the whole step becomes one undo entry.
    if (any_selected && !drawing) {
        cancel_gesture(state);
        std::vector<SceneObject> baseline = clone_objects(state.objects);
        std::optional<double> first;
        for (SceneObject& object : state.objects) {
            if (!selected.contains(object.id) || is_blur(object)) continue;
            object.width = step_stroke_width(n, object.width);
            if (Stroke* stroke = std::get_if<Stroke>(&object.kind))
                std::fill(stroke->widths.begin(), stroke->widths.end(), object.width);
            if (!first) first = object.width;
        }
        commit_undo_step(state, std::move(baseline));
        // The current width follows the first stepped object in scene order, so the next drawing
        // matches it.
        if (first) state.current_width = *first;
        return;
    }
    state.current_width = step_stroke_width(n, state.current_width);
    // While drawing, the last object takes the new width and the current colour at once, unless it
    // is a blur.
    if (drawing) {
        if (!state.objects.empty() && !is_blur(state.objects.back())) {
            state.objects.back().width = state.current_width;
            state.objects.back().color = state.current_color;
        }
    } else {
        cancel_gesture(state);
    }
}

}  // namespace

// A step up takes the first rung above size and a step down the last rung below it. With size 9,
// up gives 10 and down gives 8; with size 10, up gives 12 and down gives 8; 200 up gives 128. A
// zero step returns size unchanged.
double step_eraser_size(double size, int steps) {
    if (steps > 0) {
        auto next = std::upper_bound(eraser_ladder.begin(), eraser_ladder.end(), size);
        return next == eraser_ladder.end() ? eraser_ladder.back() : *next;
    }
    if (steps < 0) {
        auto first_not_less = std::lower_bound(eraser_ladder.begin(), eraser_ladder.end(), size);
        return first_not_less == eraser_ladder.begin() ? eraser_ladder.front() : *(first_not_less - 1);
    }
    return size;
}

void select_tool(EditorApp& app, const Action& action) {
    EditorUiState& ui = app.edit.ui;
    EditorState& state = ui.state;
    update_ui_scale(ui);
    const bool width_step = action.kind == ActionKind::WidthDown || action.kind == ActionKind::WidthUp;
    // Width steps keep the running gesture so a step can resize the stroke being drawn; every
    // other action cancels it first.
    if (!width_step) cancel_gesture(state);
    // Every action turns the eyedropper off; only the Eyedropper case turns it back on.
    ui.eyedropper = false;
    // The earlier fill mode is saved because the next lines may clear it before the Fill case
    // toggles it.
    const bool fill_before = ui.fill_mode;
    const auto kind_number = static_cast<std::uint8_t>(action.kind);
    // Action kinds numbered outside 1 through 6 clear fill mode; those inside that range keep it.
    if (kind_number < 1 || kind_number > 6) ui.fill_mode = false;

    switch (action.kind) {
        case ActionKind::SelectTool:
            // A tool number at or past tool_count is ignored, but the selection is still cleared.
            if (static_cast<std::uint8_t>(action_tool(action)) < tool_count) state.tool = action_tool(action);
            state.selected_ids.clear();
            break;
        case ActionKind::SetColor:
            set_color(app, action_color(action));
            break;
        case ActionKind::BoxColorTarget:
            ui.text_color_target = false;
            break;
        case ActionKind::TextColorTarget:
            ui.text_color_target = true;
            break;
        case ActionKind::CustomColor: {
            const double s = app_ui_scale(ui);
            ui.picker = open_color_picker(ui.custom_color, pointer_point(ui), s, double(app.edit.image.width),
                                          double(app.edit.image.height), picker_panel_units(*app.text_engine, s));
            break;
        }
        case ActionKind::Eyedropper:
            ui.eyedropper = true;
            break;
        case ActionKind::Fill:
            ui.fill_mode = !fill_before;
            break;
        case ActionKind::WidthDown:
            step_width(app, -1);
            break;
        case ActionKind::WidthUp:
            step_width(app, +1);
            break;
        case ActionKind::Undo:
            // The bend target is dropped before undo or redo changes the objects.
            state.bend_target.reset();
            apply_undo(state);
            break;
        case ActionKind::Redo:
            state.bend_target.reset();
            apply_redo(state);
            break;
        case ActionKind::FullScreen:
            // Ignored while a region is being selected.
            if (!ui.selecting_region) toggle_full_screen_selection(ui);
            break;
        case ActionKind::ToggleMoreTools:
            // Any non-zero fold becomes 0 and zero becomes 1.
            ui.mini_toolbar_fold = ui.mini_toolbar_fold ? 0 : 1;
            break;
        default:
            break;
    }
}

}  // namespace qv
