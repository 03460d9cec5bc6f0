/*
 * Draws the controls beside a selected region: the size label or the sign between the dimension
 * fields, the full-screen button, and an error popup below the label. Their boxes come from
 * layout_selection_controls. Nothing is drawn when the layout has no variant or there is no
 * region. The button's glyph goes through the face cache at whole-pixel positions, and its look
 * depends on whether the region still matches the last full-screen switch.
 */
#include "ui/render/render_selection_controls.h"

#include <algorithm>
#include <string>

#include "raster/canvas/face_cache.h"
#include "raster/canvas/primitives.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/overlay_placement.h"
#include "ui/overlay/selection_controls.h"
#include "ui/render/ui_color.h"

namespace qv {

namespace {

void draw_full_screen_glyph(Canvas& canvas, const Box& button, double s, bool restore) {
    const DrawColor colour = ui_color(0xF0F0F0);
    // Each of the four diagonal corners gets an arrow whose shaft runs from 3 × s to 8 × s off the
    // centre. The tip points outwards to enlarge and inwards to restore.
    const double cx = (button.x0 + button.x1) / 2, cy = (button.y0 + button.y1) / 2, w = 1.6 * s;
    constexpr int corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
        const double sx = corner[0], sy = corner[1];
        const Point inner{cx + 3 * s * sx, cy + 3 * s * sy}, outer{cx + 8 * s * sx, cy + 8 * s * sy};
        const Point tip = restore ? inner : outer;
        // The head points back along the shaft: towards the centre for the outer tip.
        const double hx = restore ? sx : -sx, hy = restore ? sy : -sy;
        stroke_line(canvas, colour, inner.x, inner.y, outer.x, outer.y, w);
        stroke_line(canvas, colour, tip.x, tip.y, tip.x + 4 * s * hx, tip.y, w);
        stroke_line(canvas, colour, tip.x, tip.y, tip.x, tip.y + 4 * s * hy, w);
    }
}

}  // namespace

bool full_screen_restorable(const EditorUiState& app) {
    // False when either the switch or the region is absent; otherwise the region must equal the
    // switch's target exactly.
    return app.full_screen_switch && app.region && *app.region == app.full_screen_switch->target;
}

void render_selection_controls(Canvas& canvas, const EditorUiState& app, bool fields_active,
                               std::optional<MessageId> error) {
    const SelectionControls controls = layout_selection_controls(app);
    if (controls.variant == SelectionControls::Variant::None || !app.region) return;
    const double s = app_ui_scale(app);
    const Point pointer = pointer_point(app);
    const Box& label = controls.box;

    // The label gets its hover highlight only while no region is being drawn; the error popup
    // reuses this fill.
    const std::uint32_t label_fill = box_contains(label, pointer) && !app.selecting_region ? 0x303946 : 0x202020;
    fill_rounded_rect(canvas, label, ui_color(label_fill), 4 * s);
    // While the fields are being edited, only the × after the width field is drawn here, in place
    // of the size text.
    const bool editing = fields_active && controls.variant == SelectionControls::Variant::DimensionFields;
    if (editing) {
        draw_text_plain(canvas, "×", {controls.width_field.x1 + 3 * s, label.y0 + 4 * s, label.x1, label.y1},
                        ui_color(0xF0F0F0), 13 * s);
    } else {
        draw_text_plain(canvas, size_label_text(*app.region), {label.x0 + 8 * s, label.y0 + 4 * s, label.x1, label.y1},
                        ui_color(0xF0F0F0), 13 * s);
    }

    // The button is not drawn while a region selection is in progress.
    if (!app.selecting_region) {
        const bool restore = full_screen_restorable(app);
        // The button is blue when it offers the way back; otherwise it gets the hover fill or the
        // plain fill.
        const std::uint32_t fill = restore ? 0x264E7E : box_contains(controls.button, pointer) ? 0x303946 : 0x202020;
        fill_rounded_rect(canvas, controls.button, ui_color(fill), 4 * s);
        // The glyph lies on the button's plain inside: the same tile wherever the button is.
        draw_through_cache(canvas, canvas.engine.face_cache, whole_pixel_floor(controls.button.x0),
                           whole_pixel_floor(controls.button.y0),
                           [&](Canvas& c) { draw_full_screen_glyph(c, controls.button, s, restore); });
    }

    if (!error) return;
    const std::string text(message_text(current_language(), *error));
    auto [tw, th] = measure_text(canvas.engine, text, TextStyle::Interface, 12 * s);
    const Box m = monitor_rect_or_window(monitor_layout(app), pointer);
    // The popup goes below the label, inside the monitor under the pointer. It is at least 460 × s
    // by 48 × s and grows to fit the measured text plus padding.
    const Box popup = place_popup_below(label, {m.x0, m.y0, m.x1, m.y1}, std::max(tw + 12 * s, 460 * s),
                                        std::max(th + 8 * s, 48 * s), s);
    fill_rect(canvas, popup, ui_color(label_fill));
    draw_text_plain(canvas, text, {popup.x0 + 6 * s, popup.y0 + 4 * s, popup.x1, popup.y1}, ui_color(0xFFA096), 12 * s);
}

}  // namespace qv
