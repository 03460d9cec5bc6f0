#include "linux/editor/editor_input.h"

#include <algorithm>
#include <cmath>

#include "core/editor/gestures.h"
#include "core/editor/undo_history.h"
#include "linux/editor/editor_actions.h"
#include "raster/text/text_engine.h"
#include "raster/text/wrap_text.h"
#include "ui/view/interface_scale.h"

namespace qv {
namespace {

constexpr std::uint32_t key_enter = 13, key_tab = 9, key_escape = 27;

void clamp_and_store_pointer(EditorApp& app, double x, double y) {
    double w = app.edit.image.width, h = app.edit.image.height;
    // NaN stays NaN through clamp; a pointer that is not a number is kept off the image.
    app.edit.pointer_x = std::isnan(x) ? -100.0 : std::clamp(x, 0.0, w);
    app.edit.pointer_y = std::isnan(y) ? -100.0 : std::clamp(y, 0.0, h);
}

void refresh_ui_scale(EditorApp& app) {
    Point pointer{app.edit.pointer_x, app.edit.pointer_y};
    Point focus = scale_focus(region_rect(app.edit), pointer);
    ScaleFollowers followers{app.edit.text_size, app.edit.applied_scale};
    update_ui_scale(monitor_layout(app), focus, app.edit.state, followers);
    app.edit.text_size = followers.new_text_size;
    app.edit.applied_scale = followers.last_applied_scale;
}

// Backs out of one thing; false when there was nothing to back out of.
bool handle_escape(EditorApp& app) {
    CaptureEdit& edit = app.edit;
    if (edit.region_drag) {
        edit.region = edit.region_drag->saved;
        edit.region_drag.reset();
        edit.selecting_region = !edit.region;
        return true;
    }
    if (edit.selecting_region && edit.region) {
        edit.selecting_region = false;
        return true;
    }
    return cancel_gesture(edit.state);
}

Box region_dragged(const RegionDrag& drag, Point p) {
    if (!drag.handle || !drag.saved) return box_spanning(drag.start, p);
    Box r = *drag.saved;
    switch (*drag.handle) {
        case RegionHandle::TopLeft:
            r.x0 = p.x, r.y0 = p.y;
            break;
        case RegionHandle::Top:
            r.y0 = p.y;
            break;
        case RegionHandle::TopRight:
            r.x1 = p.x, r.y0 = p.y;
            break;
        case RegionHandle::Right:
            r.x1 = p.x;
            break;
        case RegionHandle::BottomRight:
            r.x1 = p.x, r.y1 = p.y;
            break;
        case RegionHandle::Bottom:
            r.y1 = p.y;
            break;
        case RegionHandle::BottomLeft:
            r.x0 = p.x, r.y1 = p.y;
            break;
        case RegionHandle::Left:
            r.x0 = p.x;
            break;
    }
    return box_spanning({r.x0, r.y0}, {r.x1, r.y1});
}

void track_pointer_drag(EditorApp& app, double x, double y) {
    clamp_and_store_pointer(app, x, y);
    refresh_ui_scale(app);
    Point p{app.edit.pointer_x, app.edit.pointer_y};
    if (app.edit.region_drag) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) app.edit.region = region_dragged(*app.edit.region_drag, p);
        return;
    }
    EditorState& state = app.edit.state;
    continue_gesture(state, p.x, p.y);
}

}  // namespace

std::optional<RegionHandle> region_handle_at(const EditorApp& app, Point p) {
    if (!app.edit.region) return std::nullopt;
    const Box& r = *app.edit.region;
    Point centre = box_centre(r);
    double radius = 8.0 * ui_scale_at(monitor_layout(app), centre);
    const Point points[8] = {{r.x0, r.y0}, {centre.x, r.y0}, {r.x1, r.y0}, {r.x1, centre.y},
                             {r.x1, r.y1}, {centre.x, r.y1}, {r.x0, r.y1}, {r.x0, centre.y}};
    for (int i = 0; i < 8; ++i)
        if (std::hypot(points[i].x - p.x, points[i].y - p.y) <= radius) return RegionHandle(i);
    return std::nullopt;
}

void refresh_gesture_modifiers(EditorApp& app) {
    EditorState& state = app.edit.state;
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
    const std::uint32_t key = *code;
    if (key == key_escape) {
        if (!handle_escape(app)) loop.exit();
        return;
    }
    if (key == key_tab) {
        app.edit.toolbar_visible = !app.edit.toolbar_visible;
        return;
    }
    if (!app.ctrl_held || app.alt_held) return;
    if (app.shift_held) {
        if (key == 'C') run_action(app, ActionKind::CopyImage, loop);
        if (key == 'S') run_action(app, ActionKind::SaveEditable, loop);
        if (key == 'Z') apply_redo(app.edit.state);
        return;
    }
    switch (key) {
        case 'C':
            if (app.edit.state.selected_ids.empty()) {
                run_action(app, ActionKind::CopyImage, loop);
            } else {
                app.edit.copied_objects.clear();
                for (const SceneObject& object : app.edit.state.objects)
                    if (is_selected(app.edit.state, object.id))
                        app.edit.copied_objects.push_back(duplicate_object(object));
            }
            break;
        case 'S':
            run_action(app, ActionKind::Save, loop);
            break;
        case 'Z':
            apply_undo(app.edit.state);
            break;
        case 'Y':
            apply_redo(app.edit.state);
            break;
        case key_enter:
            break;
        default:
            break;
    }
}

void handle_pointer_move(EditorApp& app, double x, double y) {
    track_pointer_drag(app, x, y);
    if (!app.window) return;
    Point p{app.edit.pointer_x, app.edit.pointer_y};
    shell::NamedCursor cursor = shell::NamedCursor::Crosshair;
    if (std::optional<RegionHandle> handle = region_handle_at(app, p)) {
        switch (*handle) {
            case RegionHandle::TopLeft:
            case RegionHandle::BottomRight:
                cursor = shell::NamedCursor::NwseResize;
                break;
            case RegionHandle::Top:
            case RegionHandle::Bottom:
                cursor = shell::NamedCursor::NsResize;
                break;
            case RegionHandle::TopRight:
            case RegionHandle::BottomLeft:
                cursor = shell::NamedCursor::NeswResize;
                break;
            case RegionHandle::Left:
            case RegionHandle::Right:
                cursor = shell::NamedCursor::EwResize;
                break;
        }
    }
    app.window->set_cursor(cursor);
}

void handle_left_press(EditorApp& app, shell::EventLoop& /*loop*/, double x, double y) {
    app.status_message.reset();
    clamp_and_store_pointer(app, x, y);
    refresh_ui_scale(app);
    CaptureEdit& edit = app.edit;
    Point p{edit.pointer_x, edit.pointer_y};
    if (edit.selecting_region) {
        edit.region_drag = RegionDrag{std::nullopt, p, edit.region};
        edit.region.reset();
        if (std::isfinite(p.x) && std::isfinite(p.y)) edit.region = Box{p.x, p.y, p.x, p.y};
        return;
    }
    if (std::optional<RegionHandle> handle = region_handle_at(app, p)) {
        edit.region_drag = RegionDrag{handle, p, edit.region};
        edit.selecting_region = true;
        return;
    }
    begin_gesture(edit.state, app.shift_held, app.alt_held, app.ctrl_held, p.x, p.y);
}

void handle_left_release(EditorApp& app, double x, double y) {
    track_pointer_drag(app, x, y);
    CaptureEdit& edit = app.edit;
    if (edit.region_drag) {
        edit.region_drag.reset();
        if (edit.region && edit.region->x1 - edit.region->x0 >= 2 && edit.region->y1 - edit.region->y0 >= 2) {
            edit.selecting_region = false;
        } else {
            edit.region.reset();
        }
        refresh_ui_scale(app);
        return;
    }
    finish_gesture(edit.state);
}

bool handle_right_press(EditorApp& app, double x, double y) {
    clamp_and_store_pointer(app, x, y);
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
    refresh_ui_scale(app);
    if (notches == 0) return true;
    app.edit.wheel_hint_pending = false;
    EditorState& state = app.edit.state;
    if (state.tool != Tool::Eraser) state.current_width = step_stroke_width(notches, state.current_width);
    return true;
}

}  // namespace qv
