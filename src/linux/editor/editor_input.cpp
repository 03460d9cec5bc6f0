#include "linux/editor/editor_input.h"

#include <algorithm>
#include <cmath>

#include "core/editor/gestures.h"
#include "core/editor/undo_history.h"
#include "linux/editor/editor_actions.h"
#include "raster/text/text_engine.h"
#include "raster/text/wrap_text.h"
#include "ui/editor/input_routing.h"
#include "ui/overlay/region_handles.h"
#include "ui/view/interface_scale.h"

namespace qv {
namespace {

constexpr std::uint32_t key_tab = 9, key_escape = 27;

Modifiers held(const EditorApp& app) { return {app.shift_held, app.alt_held, app.ctrl_held}; }

void clamp_and_store_pointer(EditorUiState& ui, double x, double y) {
    // A NaN position keeps the last one.
    if (!std::isnan(x)) ui.pointer_x = std::clamp(x, 0.0, double(ui.window_width));
    if (!std::isnan(y)) ui.pointer_y = std::clamp(y, 0.0, double(ui.window_height));
}

shell::NamedCursor handle_cursor(std::uint8_t handle) {
    switch (handle) {
        case 0:
        case 4: return shell::NamedCursor::NwseResize;
        case 1:
        case 5: return shell::NamedCursor::NsResize;
        case 2:
        case 6: return shell::NamedCursor::NeswResize;
        default: return shell::NamedCursor::EwResize;
    }
}

}  // namespace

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

void handle_key(EditorApp& app, std::optional<std::uint32_t> code, const std::optional<std::string>& /*text*/,
                shell::EventLoop& loop) {
    app.status_message.reset();
    if (!code) return;
    refresh_gesture_modifiers(app);
    EditorUiState& ui = app.edit.ui;
    const std::uint32_t key = *code;
    if (key == key_escape) {
        if (!handle_escape(ui)) loop.exit();
        return;
    }
    if (key == key_tab) {
        ui.toolbar_visible = !ui.toolbar_visible;
        return;
    }
    if (!app.ctrl_held || app.alt_held) return;
    if (app.shift_held) {
        if (key == 'C') run_action(app, make_action(ActionKind::CopyImage), loop);
        if (key == 'S') run_action(app, make_action(ActionKind::SaveEditable), loop);
        if (key == 'Z') apply_redo(ui.state);
        return;
    }
    switch (key) {
        case 'C':
            if (ui.state.selected_ids.empty()) {
                run_action(app, make_action(ActionKind::CopyImage), loop);
            } else {
                app.edit.copied_objects.clear();
                for (const SceneObject& object : ui.state.objects)
                    if (is_selected(ui.state, object.id)) app.edit.copied_objects.push_back(duplicate_object(object));
                app.edit.paste_count = 0;
            }
            break;
        case 'S': run_action(app, make_action(ActionKind::Save), loop); break;
        case 'Z': apply_undo(ui.state); break;
        case 'Y': apply_redo(ui.state); break;
        default: break;
    }
}

void handle_pointer_move(EditorApp& app, double x, double y) {
    EditorUiState& ui = app.edit.ui;
    track_pointer_drag(ui, *app.text_engine, held(app), {x, y});
    if (!app.window) return;
    shell::NamedCursor cursor = shell::NamedCursor::Crosshair;
    if (std::optional<std::uint8_t> handle = hovered_selection_handle(ui)) cursor = handle_cursor(*handle);
    app.window->set_cursor(cursor);
}

void handle_left_press(EditorApp& app, shell::EventLoop& /*loop*/, double x, double y) {
    app.status_message.reset();
    EditorUiState& ui = app.edit.ui;
    clamp_and_store_pointer(ui, x, y);
    update_ui_scale(ui);
    ui.size_badge = false;
    ui.stored_text_id.reset();
    const Point p = pointer_point(ui);
    if (ui.selecting_region) {
        ui.region_drag = RegionDrag{p, ui.region, std::nullopt};
        ui.region.reset();
        if (std::isfinite(p.x) && std::isfinite(p.y)) ui.region = WindowRect{p.x, p.y, p.x, p.y};
        return;
    }
    if (std::optional<std::uint8_t> handle = selection_handle_at(ui, p)) {
        ui.region_drag = RegionDrag{p, ui.region, handle};
        ui.selecting_region = true;
        return;
    }
    begin_gesture(ui.state, app.shift_held, app.alt_held, app.ctrl_held, p.x, p.y);
}

void handle_left_release(EditorApp& app, double x, double y) {
    EditorUiState& ui = app.edit.ui;
    track_pointer_drag(ui, *app.text_engine, held(app), {x, y});
    if (ui.region_drag) {
        ui.region_drag.reset();
        if (ui.region && ui.region->x1 - ui.region->x0 >= 2 && ui.region->y1 - ui.region->y0 >= 2)
            ui.selecting_region = false;
        else
            ui.region.reset();
        update_ui_scale(ui);
        return;
    }
    finish_gesture(ui.state);
}

bool handle_right_press(EditorApp& app, double x, double y) {
    clamp_and_store_pointer(app.edit.ui, x, y);
    return false;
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
