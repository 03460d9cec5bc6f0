/*
 * Routes pointer drags, Escape presses and hover queries by checking the editor UI state's modes
 * in a fixed priority order, so the innermost activity in progress wins. track_pointer_drag clamps
 * and stores the pointer, then hands the position to the first matching consumer: the dimension
 * fields, the picker, the text editor's selection, text box creation, the document gesture, a
 * region handle, or a new region. handle_escape undoes one mode per call in a similar order and
 * ends with the document gesture. The hover helpers share the toolbar and controls tests, so a
 * point over those is never reported as a handle or as free canvas.
 */
#include "ui/editor/input_routing.h"

#include <algorithm>
#include <cmath>

#include "core/editor/editor_state.h"
#include "core/editor/gestures.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/region_handles.h"
#include "ui/overlay/selection_controls.h"
#include "ui/picker/colour_picker.h"
#include "ui/text/text_box.h"
#include "ui/text/text_layout.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {

namespace {

bool finite(double v) { return std::isfinite(v); }

// Only controls that are shown count: with Variant::None the box and button are not laid out, so
// they are not tested.
bool over_controls(const EditorUiState& app, Point p) {
    const SelectionControls controls = layout_selection_controls(app);
    if (controls.variant == SelectionControls::Variant::None) return false;
    return box_contains(controls.button, p) || box_contains(controls.box, p);
}

}  // namespace

void track_pointer_drag(EditorUiState& app, TextEngine& engine, Modifiers modifiers, Point p) {
    // A NaN position would stay NaN through the clamp; it keeps the last position instead.
    const double x = std::isnan(p.x) ? app.pointer_x : p.x, y = std::isnan(p.y) ? app.pointer_y : p.y;
    // Clamping keeps a drag that ends outside the window on its edge; e.g. x = -30 in an 800-wide
    // window stores 0.
    app.pointer_x = std::clamp(x, 0.0, double(app.window_width));
    app.pointer_y = std::clamp(y, 0.0, double(app.window_height));
    p = pointer_point(app);
    update_ui_scale(app);
    // Window and document points are the same: the editor shows the document unzoomed.
    const Point d = p;

    // While the dimension fields are open they take every drag, even when neither field is
    // selecting, and nothing below runs.
    if (app.dimension_fields) {
        DimensionFields& fields = *app.dimension_fields;
        for (std::size_t i = 0; i < 2; ++i) {
            TextField& f = fields.fields[i].field;
            if (!f.selecting) continue;
            // The caret follows the pointer, then the field is scrolled for the new caret at the
            // same text size.
            f.caret = text_box_index_at(engine, f, dimension_text_size(fields), p);
            scroll_dimension_field(fields, i, engine, dimension_text_size(fields));
        }
        return;
    }
    if (app.picker && app.picker->drag != PickerDrag::Nothing) {
        update_picker_from_pointer(*app.picker, p.x, p.y);
        return;
    }
    if (app.text_editor && app.text_editor->selecting) {
        app.text_editor->caret = editor_index_at(engine, *app.text_editor, d).index;
        return;
    }
    if (app.text_box_drag) {
        app.text_box_drag->current = d;
        size_text_box_from_drag(app);
        return;
    }
    if (!app.region_drag) {
        // Modifiers are copied on every move, so pressing or releasing Shift, Alt or Ctrl mid-drag
        // takes effect from the next move.
        if (app.state.gesture) {
            app.state.gesture->shift = modifiers.shift;
            app.state.gesture->alt = modifiers.alt;
            app.state.gesture->ctrl = modifiers.ctrl;
        }
        continue_gesture(app.state, d.x, d.y);
        rewrap_text_editor(app, engine);
        return;
    }
    const RegionDrag& drag = *app.region_drag;
    // Handle numbers follow selection_handle_at: 0 is top-left, then clockwise to 7, left. Only
    // the edges a handle touches follow the pointer; e.g. handle 2 (top-right) moves x1 and y0,
    // while x0 and y1 keep the region from before the drag.
    if (drag.handle && drag.before) {
        const std::uint8_t h = *drag.handle;
        const Box& r = *drag.before;
        const double x0 = (h == 0 || h == 6 || h == 7) ? d.x : r.x0;
        const double x1 = (h == 2 || h == 3 || h == 4) ? d.x : r.x1;
        const double y0 = (h == 0 || h == 1 || h == 2) ? d.y : r.y0;
        const double y1 = (h == 4 || h == 5 || h == 6) ? d.y : r.y1;
        // min and max normalise the box, so dragging the left handle past the right edge flips the
        // region instead of giving it a negative width; a non-finite edge drops the region.
        if (finite(x0) && finite(x1) && finite(y0) && finite(y1))
            app.region = Box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        else
            app.region.reset();
        return;
    }
    // Without a handle the drag spans a new region from the press anchor to the pointer.
    if (is_finite(drag.anchor) && is_finite(d)) {
        const Box b = box_spanning(drag.anchor, d);
        app.region = Box{b.x0, b.y0, b.x1, b.y1};
    } else {
        app.region.reset();
    }
}

// Each check undoes one thing and returns, so repeated Escapes unwind the modes one at a time,
// innermost first.
bool handle_escape(EditorUiState& app) {
    if (app.text_editor && app.text_editor->selecting) {
        app.text_editor->selecting = false;
        return true;
    }
    if (app.picker) {
        app.picker.reset();
        return true;
    }
    if (app.eyedropper) {
        app.eyedropper = false;
        return true;
    }
    if (app.fill_mode) {
        app.fill_mode = false;
        return true;
    }
    // Cancelling a region drag restores the region from before it; if there was none, region
    // selection resumes.
    if (app.region_drag) {
        app.region = app.region_drag->before;
        app.region_drag.reset();
        app.selecting_region = !app.region;
        return true;
    }
    // With a region present, Escape leaves region selection mode but keeps the region.
    if (app.selecting_region && app.region) {
        app.selecting_region = false;
        return true;
    }
    return cancel_gesture(app.state);
}

// Busy states and hits on the toolbar or controls come first, so a handle lying under those is not
// reported.
std::optional<std::uint8_t> hovered_selection_handle(const EditorUiState& app) {
    if (app.region_drag || app.picker || app.eyedropper) return std::nullopt;
    const Point p = pointer_point(app);
    if (toolbar_contains(app, p) || over_controls(app, p)) return std::nullopt;
    return selection_handle_at(app, p);
}

// Unlike hovered_selection_handle, this blocks on selecting_region rather than on a region drag.
bool pointer_free_for_canvas(const EditorUiState& app) {
    if (app.selecting_region || app.picker || app.eyedropper) return false;
    const Point p = pointer_point(app);
    if (toolbar_contains(app, p) || over_controls(app, p)) return false;
    return !selection_handle_at(app, p);
}

// Fill mode and the toolbar suppress the preview first. A size badge then forces it for any tool;
// otherwise only the pen, highlighter and eraser show it, and only over a region that is not being
// dragged.
bool shows_brush_preview(const EditorUiState& app) {
    if (app.fill_mode || toolbar_contains(app, pointer_point(app))) return false;
    if (app.size_badge) return true;
    const Tool tool = app.state.tool;
    return app.region && !app.region_drag && (tool == Tool::Pen || tool == Tool::Highlighter || tool == Tool::Eraser);
}

}  // namespace qv
