/*
 * Paints the toolbar, then at most one pointer aid, then the open colour picker on top of both,
 * and returns the picker's status or a default Status.
 */
#include "ui/render/render_toolbar_and_aids.h"

#include "ui/editor/editor_ui_state.h"
#include "ui/editor/input_routing.h"
#include "ui/render/pointer_aids.h"
#include "ui/render/render_colour_picker.h"
#include "ui/render/render_toolbar.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {

Status render_toolbar_and_aids(Canvas& canvas, const EditorUiState& app, const BgraImage& image,
                               bool wheel_hint_pending, MonotonicInstant now) {
    if (app.selecting_region) return {};
    render_toolbar(canvas, app, image, toolbar_shown_color(app), toolbar_ink_state(app), now);
    // Pointer aids are drawn only when no picker is open; while a text box is open, only the
    // eyedropper loupe can appear. The brush badge and the wheel hint are left out while the
    // pointer is over the toolbar.
    if (!app.picker && (!app.text_editor || app.eyedropper)) {
        if (app.eyedropper) {
            render_eyedropper_loupe(canvas, app, image);
        } else if (!toolbar_contains(app, pointer_point(app))) {
            if (shows_brush_preview(app)) render_stroke_width_badge(canvas, app);
            render_wheel_hint(canvas, app, wheel_hint_pending);
        }
    }
    if (app.picker) return render_colour_picker(canvas, *app.picker);
    return {};
}

}  // namespace qv
