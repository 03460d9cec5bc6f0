/*
 * Draws up to two toolbar tooltips per frame: a fading copy of the last hidden one, and the
 * hovered item's once its hover has lasted tooltip_delay. Each bubble looks up its label again in
 * the current layout, first among the toolbar items and then among the selection controls. When
 * the item is no longer where it was recorded, nothing is drawn, so a tooltip disappears as soon
 * as its button moves or goes away.
 */
#include "ui/render/render_tooltip.h"

#include <optional>
#include <string>
#include <vector>

#include "raster/canvas/primitives.h"
#include "raster/text/draw_text.h"
#include "raster/text/text_engine.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/overlay_placement.h"
#include "ui/overlay/selection_controls.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/ui_color.h"
#include "ui/toolbar/toolbar_layout.h"
#include "ui/toolbar/tooltip_hover.h"
#include "ui/toolbar/tooltip_text.h"

namespace qv {

namespace {

// The label of the item the tooltip belongs to, when it is still on screen where it was.
std::optional<MessageId> tooltip_label(const EditorUiState& app, const std::vector<ToolbarItem>& items,
                                       const TooltipItem& item) {
    // A toolbar item matches on both its action and its square, so the same action at a different
    // place does not match.
    for (const ToolbarItem& t : items)
        if (same_tooltip_item({t.action, t.square}, item)) return t.label;
    const SelectionControls controls = layout_selection_controls(app);
    if (controls.variant == SelectionControls::Variant::None) return std::nullopt;
    // The full-screen button's label depends on full_screen_restorable, so it can change while the
    // tooltip is showing.
    if (item.action.kind == ActionKind::FullScreen && controls.button == item.rect)
        return full_screen_restorable(app) ? MessageId::CaptureRestoreSelection : MessageId::CaptureFullScreen;
    // The dimensions box shows no tooltip while its fields are being edited.
    if (item.action.kind == ActionKind::EditDimensions && controls.box == item.rect && !app.dimension_fields)
        return MessageId::CaptureEditDimensions;
    return std::nullopt;
}

void draw_tooltip(Canvas& canvas, const EditorUiState& app, const std::vector<ToolbarItem>& items,
                  const TooltipItem& item, float opacity) {
    const std::optional<MessageId> label = tooltip_label(app, items, item);
    if (!label) return;
    const std::string text = toolbar_tooltip_text(item.action, *label);
    const double s = app_ui_scale(app);
    const double tw = measure_text(canvas.engine, text, TextStyle::Interface, 12 * s).first;
    const Box m = monitor_rect_or_window(monitor_layout(app), pointer_point(app));
    // The bubble is the text width plus 18 scaled pixels wide (8 of them are the left inset below)
    // and 25 tall. It is placed below the item, within the monitor under the pointer.
    const Box bubble = place_popup_below(item.rect, {m.x0, m.y0, m.x1, m.y1}, tw + 18 * s, 25 * s, s);
    fill_rounded_rect(canvas, bubble, ui_color(0x202020, opacity), 4 * s);
    draw_text_plain(canvas, text, {bubble.x0 + 8 * s, bubble.y0 + 4 * s, bubble.x1, bubble.y1},
                    ui_color(0xF5F5F5, opacity), 12 * s);
}

}  // namespace

void render_toolbar_tooltip(Canvas& canvas, const EditorUiState& app, MonotonicInstant now) {
    if (app.selecting_region || app.picker) return;
    const std::vector<ToolbarItem> items = layout_toolbar(app);
    if (const auto& fade = app.tooltip_fade; fade && fade->item.action.kind != ActionKind::None) {
        // A clock reading earlier than the fade's start counts as no time passed. Opacity then
        // falls linearly to zero over 0.12 s: a fade starting at 0.6 is at 0.3 after 0.06 s.
        const double elapsed = now < fade->start ? 0.0 : std::chrono::duration<double>(now - fade->start).count();
        const double opacity = fade->opacity * (1.0 - elapsed / 0.12);
        if (opacity > 0) draw_tooltip(canvas, app, items, fade->item, float(opacity));
    }
    if (app.tooltip_hover && app.tooltip_hover_since && now >= *app.tooltip_hover_since + tooltip_delay)
        draw_tooltip(canvas, app, items, *app.tooltip_hover, 1.0f);
}

}  // namespace qv
