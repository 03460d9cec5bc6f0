/*
 * Turns left and right pointer presses, moves and releases into editor actions. A left press is
 * offered in a fixed order to the open dimension fields, the colour picker, the eyedropper, the
 * toolbar, the selection controls, the open text box, the rotation handle, the region selection
 * and its handles, fill mode, text box handles and the text tools, and finally starts a drawing
 * gesture; the first taker ends the press. A release ends whichever drag the press began. A move
 * goes to track_pointer_drag and then updates the cursor. Press positions are clamped to the
 * window and stored in the UI state before use.
 */
#include <algorithm>
#include <cmath>

#include "core/document/object_bounds.h"
#include "core/editor/fill.h"
#include "core/editor/gestures.h"
#include "core/editor/hit_test.h"
#include "core/editor/selection_edits.h"
#include "core/geometry/box.h"
#include "linux/editor/editor_actions.h"
#include "linux/editor/editor_cursor.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/editor_tools.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/editor/input_routing.h"
#include "ui/overlay/region_handles.h"
#include "ui/overlay/selection_controls.h"
#include "ui/picker/colour_picker.h"
#include "ui/text/text_box.h"
#include "ui/text/text_layout.h"
#include "ui/toolbar/toolbar_layout.h"
#include "ui/view/interface_scale.h"

namespace qv {
namespace {

Modifiers held(const EditorApp& app) { return {app.held.shift, app.held.alt, app.held.ctrl}; }

void clamp_and_store_pointer(EditorUiState& ui, double x, double y) {
    // A NaN position keeps the last one.
    if (!std::isnan(x)) ui.pointer_x = std::clamp(x, 0.0, double(ui.window_width));
    // Each axis is clamped to [0, window size] on its own, so a NaN x still lets y update.
    if (!std::isnan(y)) ui.pointer_y = std::clamp(y, 0.0, double(ui.window_height));
}

bool region_holds(const EditorUiState& ui, Point p) {
    // Edges count as inside; with no region no point is inside.
    return ui.region && p.x >= ui.region->x0 && p.x <= ui.region->x1 && p.y >= ui.region->y0 && p.y <= ui.region->y1;
}

// The picked colour becomes the current one and the custom colour.
void take_color(EditorApp& app, Rgb color) {
    app.edit.ui.custom_color = color;
    app.edit.custom_color_set = true;
    select_tool(app, color_action(ActionKind::SetColor, color));
}

bool press_dimension_fields(EditorApp& app, Point window_point) {
    EditorUiState& ui = app.edit.ui;
    DimensionFields& fields = *ui.dimension_fields;
    if (box_contains(fields.box, window_point)) {
        // The split is halfway across the gap between the two fields, so a press in the gap picks
        // the nearer field.
        const double middle = (fields.fields[0].rect.x1 + fields.fields[1].rect.x0) / 2;
        fields.active = window_point.x < middle ? 0 : 1;
        fields.error.reset();
        const double size = dimension_text_size(fields);
        TextField& field = fields.fields[fields.active].field;
        field.caret = text_box_index_at(*app.text_engine, field, size, window_point);
        // Shift keeps the anchor, which extends the selection to the press.
        if (!app.held.shift) field.anchor = field.caret;
        field.selecting = true;
        scroll_dimension_field(fields, fields.active, *app.text_engine, size);
        return true;
    }
    // A press outside applies the fields. If they are rejected the press is consumed and the
    // fields stay open; if they are accepted they close, and false lets the press go on to the
    // rest of the window.
    if (!apply_dimension_fields(fields, ui)) return true;
    ui.dimension_fields.reset();
    return false;
}

bool press_picker(EditorApp& app, Point window_point) {
    ColorPicker& picker = *app.edit.ui.picker;
    // A zero scale or a non-finite point counts as outside.
    const bool inside = picker.scale != 0 && is_finite(window_point) && window_point.x >= picker.origin.x &&
                        window_point.x <= picker.corner.x && window_point.y >= picker.origin.y &&
                        window_point.y <= picker.corner.y;
    if (inside) {
        picker.drag = picker_part_at(picker, window_point);
        update_picker_from_pointer(picker, window_point.x, window_point.y);
        return true;
    }
    // A press outside the picker commits its colour rather than dropping it, and is still
    // consumed.
    const Rgb color = picker_rgb(picker);
    app.edit.ui.picker.reset();
    take_color(app, color);
    return true;
}

void press_eyedropper(EditorApp& app, shell::EventLoop& loop, Point p) {
    const BgraImage& image = app.edit.image;
    app.edit.ui.eyedropper = false;
    if (image.width == 0 || image.height == 0) return;
    // A NaN coordinate reads as 0, and the point is clamped into the image and then truncated.
    // Example: in an image 100 px wide, (3.7, 2.2) reads pixel (3, 2) at byte (2 × 100 + 3) × 4 =
    // 812.
    const double fx = std::clamp(std::isnan(p.x) ? 0.0 : p.x, 0.0, double(image.width - 1));
    const double fy = std::clamp(std::isnan(p.y) ? 0.0 : p.y, 0.0, double(image.height - 1));
    const std::size_t at = (std::size_t(fy) * image.width + std::size_t(fx)) * 4;
    // The bytes are in BGRA order, so red, green and blue are read at offsets 2, 1 and 0.
    const Rgb color{image.pixels[at + 2], image.pixels[at + 1], image.pixels[at]};
    take_color(app, color);
    // The colour is also copied as a code through the same action the toolbar runs.
    run_action(app, color_action(ActionKind::CopyColorCode, color), loop);
}

bool is_color_item(ActionKind kind) {
    // Compared by underlying value; handle_left_press uses it to leave an open text box open when
    // one of these toolbar items is pressed.
    const auto k = static_cast<std::uint8_t>(kind);
    return k == 1 || k == 2 || k == 3 || k == 5 || k == 6;
}

std::optional<ToolbarItem> toolbar_item_at(const EditorUiState& ui, Point p) {
    std::vector<ToolbarItem> items = layout_toolbar(ui);
    std::size_t cursor = 0;
    if (std::optional<std::size_t> index = find_item_at(items, cursor, p)) return items[*index];
    return std::nullopt;
}

}  // namespace

void commit_open_text(EditorApp& app) { commit_open_text(app.edit.ui, *app.text_engine); }

void handle_pointer_move(EditorApp& app, double x, double y) {
    EditorUiState& ui = app.edit.ui;
    track_pointer_drag(ui, *app.text_engine, held(app), {x, y});
    if (!app.display.window) return;
    // The cursor is chosen from the state after tracking, and is skipped when there is no window.
    show_editor_cursor(*app.display.window, editor_cursor(ui, *app.text_engine), app.display.cursor_images);
}

void handle_left_press(EditorApp& app, shell::EventLoop& loop, double x, double y) {
    app.status_message.reset();
    EditorUiState& ui = app.edit.ui;
    TextEngine& engine = *app.text_engine;
    clamp_and_store_pointer(ui, x, y);
    // The scale is refreshed before any layout below depends on it.
    update_ui_scale(ui);
    ui.size_badge = false;
    // Clearing the stored text id makes a later Ctrl+C copy objects again rather than the image.
    ui.stored_text_id.reset();
    const Point w = pointer_point(ui);
    const Point p = w;

    if (ui.dimension_fields && press_dimension_fields(app, w)) return;
    if (ui.picker && press_picker(app, w)) return;
    if (ui.eyedropper) return press_eyedropper(app, loop, p);
    // While a region is being selected, toolbar items and selection controls do not react, though
    // a press on the toolbar area is still swallowed below.
    if (!ui.selecting_region) {
        if (std::optional<ToolbarItem> item = toolbar_item_at(ui, w)) {
            // Other toolbar items first store the open text box into the document, before the
            // action runs.
            if (ui.text_editor && !is_color_item(item->action.kind)) commit_open_text(app);
            if (item->action.kind != ActionKind::None) run_action(app, item->action, loop);
            return;
        }
    }
    if (toolbar_contains(ui, w)) return;
    if (!ui.selecting_region) {
        const SelectionControls controls = layout_selection_controls(ui);
        if (controls.variant != SelectionControls::Variant::None) {
            if (box_contains(controls.button, w)) {
                commit_open_text(app);
                toggle_full_screen_selection(ui);
                return;
            }
            if (controls.variant == SelectionControls::Variant::SizeLabel && box_contains(controls.box, w)) {
                // A press on the size label only closes the text editor.
                close_text_editor(ui, engine);
                return;
            }
        }
    }
    // press_in_text_editor may take the press, with Shift passed to it.
    if (press_in_text_editor(ui, engine, p, app.held.shift)) return;
    if (ui.text_editor) {
        commit_open_text(app);
        const Tool tool = ui.state.tool;
        // With a text tool, the press that closes a box does not also open a new one.
        if ((tool == Tool::Text || tool == Tool::TextBox) && !ui.selecting_region) return;
    }
    const double s = document_ui_scale(monitor_layout(ui), ui.region, w);
    if (ui.state.tool == Tool::Select && !ui.fill_mode) {
        // The handle is hit within 9 interface pixels scaled to the document, so 18 px at a scale
        // of 2.
        if (std::optional<Point> handle = rotation_handle_on_screen(ui); handle && distance(*handle, p) <= 9 * s) {
            begin_rotate_gesture(ui.state, p.x, p.y);
            return;
        }
    }
    if (ui.selecting_region) {
        // The old region is kept in the drag while a new zero-size region starts at the point; a
        // non-finite point leaves no region.
        ui.region_drag = RegionDrag{p, ui.region, std::nullopt};
        ui.region.reset();
        if (std::isfinite(p.x) && std::isfinite(p.y)) ui.region = Box{p.x, p.y, p.x, p.y};
        return;
    }
    if (ui.region) {
        // A press on a handle of the existing region drags it and goes back into region selection.
        if (std::optional<std::uint8_t> handle = selection_handle_at(ui, p)) {
            ui.region_drag = RegionDrag{p, ui.region, handle};
            ui.selecting_region = true;
            return;
        }
    }
    if (ui.fill_mode) {
        // Fill acts only inside the region, with Alt passed to it.
        if (region_holds(ui, p)) fill_at(ui.state, app.held.alt, p);
        return;
    }
    if (text_box_handle_at(ui.state, p)) {
        begin_gesture(ui.state, app.held.shift, app.held.alt, app.held.ctrl, p.x, p.y);
        return;
    }
    if (ui.state.tool == Tool::Text) {
        ui.new_text_label_mode.reset();
        open_text_object_at(ui, engine, p);
        return;
    }
    if (ui.state.tool == Tool::TextBox) {
        start_text_at(ui, engine, p);
        return;
    }
    begin_gesture(ui.state, app.held.shift, app.held.alt, app.held.ctrl, p.x, p.y);
}

void handle_left_release(EditorApp& app, double x, double y) {
    EditorUiState& ui = app.edit.ui;
    track_pointer_drag(ui, *app.text_engine, held(app), {x, y});
    if (ui.dimension_fields) {
        for (DimensionField& field : ui.dimension_fields->fields) field.field.selecting = false;
        return;
    }
    if (ui.picker) {
        ui.picker->drag = PickerDrag::Nothing;
        return;
    }
    if (ui.text_editor && ui.text_editor->selecting) {
        ui.text_editor->selecting = false;
        return;
    }
    if (ui.text_box_drag) {
        ui.text_box_drag.reset();
        return;
    }
    if (ui.region_drag) {
        ui.region_drag.reset();
        // The region survives only if it is at least 2 px wide and tall. A smaller drag clears it
        // and stays in region selection, so a 1 × 50 drag leaves no region.
        if (ui.region && ui.region->x1 - ui.region->x0 >= 2 && ui.region->y1 - ui.region->y0 >= 2)
            ui.selecting_region = false;
        else
            ui.region.reset();
        update_ui_scale(ui);
        return;
    }
    // Any other release ends the drawing gesture.
    finish_gesture(ui.state);
}

bool handle_right_press(EditorApp& app, double x, double y) {
    EditorUiState& ui = app.edit.ui;
    clamp_and_store_pointer(ui, x, y);
    const Point w = pointer_point(ui);
    const Point p = w;
    // A right press on the text colour target clears the remembered last ink and also the ink of
    // the open box, or of the selection when no box is open.
    if (std::optional<ToolbarItem> item = toolbar_item_at(ui, w);
        item && item->action.kind == ActionKind::TextColorTarget) {
        ui.last_ink.reset();
        if (ui.text_editor)
            ui.text_editor->ink.reset();
        else
            apply_ink_to_selection(ui.state, std::nullopt);
        return true;
    }
    // In fill mode a right press fills as a left press does with Alt held, but only where a fill
    // target exists, so it reports a change only then.
    if (ui.fill_mode && pointer_free_for_canvas(ui) && region_holds(ui, p) &&
        !std::holds_alternative<std::monostate>(find_fill_target(ui.state, true, p))) {
        fill_at(ui.state, true, p);
        return true;
    }
    // Anything else changes nothing and needs no redraw.
    return false;
}

}  // namespace qv
