/*
 * Hit-tests and edits the selection region's handles and places the rotation handle, all reading
 * the region and monitor layout from the shared EditorUiState. The full-screen toggle saves the
 * old region and its target in full_screen_switch, so the next call can switch back.
 */
#include "ui/overlay/region_handles.h"

#include <algorithm>
#include <array>

#include "core/editor/hit_test.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/selection_controls.h"

namespace qv {

std::optional<std::uint8_t> selection_handle_at(const EditorUiState& app, Point p) {
    if (!app.region) return std::nullopt;
    const Box& r = *app.region;
    const Point c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    // The radius uses the interface scale at the region's centre, so all eight handles share it.
    const double radius = 8 * ui_scale_at(monitor_layout(app), c);
    const std::array<Point, 8> handles{Point{r.x0, r.y0}, Point{c.x, r.y0}, Point{r.x1, r.y0}, Point{r.x1, c.y},
                                       Point{r.x1, r.y1}, Point{c.x, r.y1}, Point{r.x0, r.y1}, Point{r.x0, c.y}};
    // On a tiny region where handles overlap, the lowest index wins, e.g. top-left 0 over
    // top-centre 1.
    for (std::size_t i = 0; i < handles.size(); ++i)
        if (distance(handles[i], p) <= radius) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

void toggle_full_screen_selection(EditorUiState& app) {
    if (!app.region) return;
    // Switching back needs the region to still equal the target; after any edit the next call
    // switches to a monitor again.
    if (app.full_screen_switch && *app.region == app.full_screen_switch->target) {
        app.region = app.full_screen_switch->before;
        app.full_screen_switch.reset();
        return;
    }
    const Box& r = *app.region;
    Point at{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    // During a region drag the region's centre picks the monitor instead of the controls' button.
    if (!app.region_drag) {
        const SelectionControls controls = layout_selection_controls(app);
        if (controls.variant != SelectionControls::Variant::None) at = box_centre(controls.button);
    }
    const Box target = monitor_rect_or_window(monitor_layout(app), at);
    app.full_screen_switch = FullScreenSwitch{r, target};
    app.region = target;
}

std::optional<Point> rotation_handle_on_screen(const EditorUiState& app) {
    const double m = 8 * app_ui_scale(app);
    const std::optional<Point> handle = rotation_handle_position(app.state);
    if (!handle) return std::nullopt;
    const double W = app.window_width, H = app.window_height;
    // max keeps the upper bound at least m, so in a window narrower than 2m the handle is pinned
    // at m.
    return Point{std::clamp(handle->x, m, std::max(W - m, m)), std::clamp(handle->y, m, std::max(H - m, m))};
}

}  // namespace qv
