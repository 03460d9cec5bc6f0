#include "ui/render/warm_toolbar_faces.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "ui/editor/editor_ui_state.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/render_toolbar.h"

namespace qv {

namespace {

// The state the editor shows right after the user has chosen a region: everything as it is
// now, the region chosen in the middle of the first monitor, nothing hovered or animating.
EditorUiState first_toolbar_state(const EditorUiState& app) {
    EditorUiState shown = app;
    Box area{0, 0, double(app.window_width), double(app.window_height)};
    if (!app.monitors.empty()) area = {app.monitors[0].x0, app.monitors[0].y0, app.monitors[0].x1, app.monitors[0].y1};
    const double w = area.x1 - area.x0, h = area.y1 - area.y0;
    // Whole pixels, as a region dragged out with the pointer has: the tiles are kept for a
    // button's place within its pixel, which the region's own place then does not change.
    shown.region = Box{std::round(area.x0 + w / 4), std::round(area.y0 + h / 4), std::round(area.x0 + w * 3 / 4),
                       std::round(area.y0 + h * 3 / 4)};
    shown.selecting_region = false;
    shown.region_drag.reset();
    shown.dimension_fields.reset();
    shown.text_editor.reset();
    shown.picker.reset();
    shown.eyedropper = false;
    shown.animations.clear();
    shown.tooltip_hover.reset();
    shown.tooltip_hover_since.reset();
    shown.tooltip_fade.reset();
    shown.pointer_x = (shown.region->x0 + shown.region->x1) / 2;
    shown.pointer_y = (shown.region->y0 + shown.region->y1) / 2;
    return shown;
}

void draw(Canvas& canvas, const EditorUiState& shown, MonotonicInstant now) {
    render_toolbar(canvas, shown, BgraImage{}, toolbar_shown_color(shown), toolbar_ink_state(shown), now);
    render_selection_controls(canvas, shown, false, std::nullopt);
}

}  // namespace

void warm_toolbar_faces(Canvas& canvas, const EditorUiState& app, MonotonicInstant now) {
    if (canvas.measure_only || canvas.ink || canvas.paint_record || !canvas.cairo()) return;
    const EditorUiState shown = first_toolbar_state(app);

    // Everything the drawing may touch, so that all of it can be put back.
    std::vector<PixelRect> touched;
    {
        Canvas probe(canvas.engine, canvas.pixmap, canvas.transform, canvas.base_transform);
        probe.measure_only = true;
        probe.ink = &touched;
        draw(probe, shown, now);
    }
    if (touched.empty()) return;
    Pixmap& pixmap = canvas.pixmap;
    std::vector<std::uint8_t> kept;
    for (const PixelRect& r : touched) {
        for (std::uint32_t y = 0; y < r.height; ++y) {
            const std::uint8_t* row = pixmap.pixels.data() + (std::size_t{r.y} + y) * pixmap.stride() + r.x * 4u;
            kept.insert(kept.end(), row, row + std::size_t{r.width} * 4);
        }
    }

    draw(canvas, shown, now);

    // Every kept copy holds the pixels from before the drawing, so rectangles that overlap
    // put back the same bytes.
    canvas.begin_direct_access();
    std::size_t at = 0;
    for (const PixelRect& r : touched) {
        const std::size_t row_bytes = std::size_t{r.width} * 4;
        for (std::uint32_t y = 0; y < r.height; ++y, at += row_bytes)
            std::memcpy(pixmap.pixels.data() + (std::size_t{r.y} + y) * pixmap.stride() + r.x * 4u, kept.data() + at,
                        row_bytes);
    }
    canvas.end_direct_access();
}

}  // namespace qv
