/*
 * Finds the toolbar button or region control under the pointer and keeps the tooltip's hover and
 * fade state. track_tooltip_hover runs after pointer moves. Only when the hovered item changes
 * does it fade out the old tooltip and restart the rest timer that the wake-up delay counts down.
 */
#include "ui/toolbar/tooltip_hover.h"

#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/selection_controls.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {

// The rectangle counts too, so a button laid out somewhere else restarts the delay.
bool same_tooltip_item(const TooltipItem& a, const TooltipItem& b) {
    return same_button(a.action, b.action) && a.rect == b.rect;
}

std::optional<TooltipItem> hovered_tooltip_item(const EditorUiState& app) {
    if (app.picker) return std::nullopt;
    const Point p = pointer_point(app);
    for (const ToolbarItem& item : layout_toolbar(app))
        if (item.enabled && box_contains(item.square, p)) return TooltipItem{item.action, item.square};
    if (app.selecting_region) return std::nullopt;
    const SelectionControls controls = layout_selection_controls(app);
    if (controls.variant == SelectionControls::Variant::None) return std::nullopt;
    // Checked before the size box, so the button wins where the two overlap.
    if (box_contains(controls.button, p)) return TooltipItem{make_action(ActionKind::FullScreen), controls.button};
    if (box_contains(controls.box, p)) return TooltipItem{make_action(ActionKind::EditDimensions), controls.box};
    return std::nullopt;
}

void track_tooltip_hover(EditorUiState& app, MonotonicInstant now) {
    const std::optional<TooltipItem> hovered = hovered_tooltip_item(app);
    const bool unchanged = hovered.has_value() == app.tooltip_hover.has_value() &&
                           (!hovered || same_tooltip_item(*hovered, *app.tooltip_hover));
    if (unchanged) return;
    // The old tooltip counts as shown only after resting for tooltip_delay. A 300 ms rest
    // qualifies; a 100 ms rest does not, and neither does a clock reading at or before the start.
    const bool was_shown = app.tooltip_hover && app.tooltip_hover_since && now > *app.tooltip_hover_since &&
                           now - *app.tooltip_hover_since >= tooltip_delay;
    if (was_shown) {
        app.tooltip_fade = TooltipFade{now, *app.tooltip_hover, 1.0f};
    } else if (app.tooltip_fade && app.tooltip_fade->item.action.kind != ActionKind::None) {
        const double elapsed =
            now < app.tooltip_fade->start ? 0.0 : std::chrono::duration<double>(now - app.tooltip_fade->start).count();
        // A fade under way restarts from now at what remains of it: 60 ms into the 0.12 s fade at
        // opacity 1 gives left 0.5, so it continues from 0.5.
        const double left = 1.0 - elapsed / 0.12;
        if (left > 0) {
            app.tooltip_fade->start = now;
            app.tooltip_fade->opacity = float(left * app.tooltip_fade->opacity);
        }
    }
    app.tooltip_hover = hovered;
    app.tooltip_hover_since = hovered ? std::optional(now) : std::nullopt;
}

}  // namespace qv
