/*
 * Chooses the pointer shape from what lies under the pointer, and makes and shows the editor's own
 * text cursor. editor_cursor runs its checks in a fixed order, and the first match wins. The order
 * is: size label and edited text, picker, selection-control buttons, toolbar, eyedropper, region
 * handles, fill mode, text-box handles, text tools, bend handle, then Select-only handles and
 * objects. Moving a check therefore changes which shape wins where elements overlap. Hit distances
 * grow with the interface scale at the pointer. show_editor_cursor falls back to the named text
 * shape when the custom cursor is absent.
 */
#include "linux/editor/editor_cursor.h"

#include "core/document/connectors.h"
#include "core/document/object_bounds.h"
#include "core/editor/hit_test.h"
#include "core/geometry/box.h"
#include "raster/cursor/cursor_image.h"
#include "ui/overlay/object_hits.h"
#include "ui/overlay/region_handles.h"
#include "ui/overlay/selection_controls.h"
#include "ui/text/text_layout.h"
#include "ui/toolbar/toolbar_layout.h"
#include "ui/view/interface_scale.h"

namespace qv {
namespace {

using shell::NamedCursor;

// Only the handle index modulo 4 matters. For example, handle 6 gives 2, a NE-SW resize, and
// handle 7 gives 3, a horizontal resize.
NamedCursor region_handle_cursor(std::uint8_t handle) {
    switch (handle % 4) {
        case 0:
            return NamedCursor::NwseResize;
        case 1:
            return NamedCursor::NsResize;
        case 2:
            return NamedCursor::NeswResize;
        default:
            return NamedCursor::EwResize;
    }
}

// Returns null unless exactly one object is selected, or when that id is not found among the
// objects.
const SceneObject* single_selected(const EditorState& state) {
    if (state.selected_ids.size() != 1) return nullptr;
    return find_object(state.objects, state.selected_ids.front());
}

}  // namespace

EditorCursor editor_cursor(const EditorUiState& ui, TextEngine& engine) {
    const Point w = pointer_point(ui);
    const Point p = w;
    const EditorState& state = ui.state;
    // While a region is being dragged out there are no selection controls, so the label and button
    // checks cannot match.
    const SelectionControls controls = ui.selecting_region ? SelectionControls{} : layout_selection_controls(ui);
    const bool on_label = controls.variant == SelectionControls::Variant::SizeLabel && box_contains(controls.box, w);
    // The size label and the text being edited win over everything else, even an open picker.
    if (on_label || (ui.text_editor && editor_index_at(engine, *ui.text_editor, p).inside)) return {NamedCursor::Text};
    if (ui.picker) return {NamedCursor::Default};
    if (controls.variant != SelectionControls::Variant::None && box_contains(controls.button, w))
        return {NamedCursor::Pointer};
    if (toolbar_contains(ui, w)) return {NamedCursor::Default};
    if (ui.eyedropper) return {NamedCursor::Crosshair};
    if (ui.region)
        if (std::optional<std::uint8_t> handle = selection_handle_at(ui, p)) return {region_handle_cursor(*handle)};
    if (ui.fill_mode) return {NamedCursor::Crosshair};
    if (text_box_handle_at(state, p)) return {NamedCursor::Crosshair};
    const Tool tool = state.tool;
    if (tool == Tool::Text || tool == Tool::TextBox) {
        if (topmost_text_object_at(state.objects, p)) return {NamedCursor::Text};
        // Empty space under a text tool asks for the custom text cursor rather than a named one.
        return {NamedCursor::Default, true};
    }
    // Every tolerance below is scaled by s. At s = 2 a bend handle or corner catches the pointer
    // within 18 pixels, the rotation handle within 18 inclusive, and any object within 14.
    const double s = document_ui_scale(monitor_layout(ui), ui.region, w);
    if (std::optional<BendHandle> bend = bend_handle_position(state); bend && distance(bend->point, p) < 9 * s)
        return {NamedCursor::Move};
    // Every tool but Select stops here, so rotation, arrow-end, corner and object hits apply only
    // to Select. The bend handle above applies to all tools.
    if (tool != Tool::Select) return {NamedCursor::Crosshair};
    if (std::optional<Point> handle = rotation_handle_on_screen(ui); handle && distance(*handle, p) <= 9 * s)
        return {NamedCursor::Pointer};
    if (const SceneObject* object = single_selected(state)) {
        if (std::holds_alternative<Arrow>(object->kind)) {
            if (std::optional<ArrowEnds> ends = arrow_endpoints(*object, state.objects))
                if (distance(ends->from, p) < 9 * s || distance(ends->to, p) < 9 * s) return {NamedCursor::Move};
        }
    }
    if (std::optional<ObjectFrame> frame = selected_object_frame(state); frame && state.selected_ids.size() == 1) {
        const std::array<Point, 4> corners = rotated_rect_corners(frame->box, frame->angle);
        std::size_t cursor = 0;
        // Corners alternate between the two diagonals: an even index gets NW-SE and an odd one
        // NE-SW.
        if (std::optional<std::size_t> corner = next_point_within(corners, cursor, p, 9 * s))
            return {*corner % 2 == 0 ? NamedCursor::NwseResize : NamedCursor::NeswResize};
    }
    if (any_object_hit_at(state.objects, 0, p, 7 * s)) return {NamedCursor::Move};
    return {NamedCursor::Default};
}

std::shared_ptr<shell::CustomCursor> editor_cursor_images(shell::EventLoop& loop, double scale) {
    std::optional<CursorImage> image = build_cursor_images(scale);
    // Without a cursor image no cursor is made, and null is returned.
    if (!image) return nullptr;
    Result<std::shared_ptr<shell::CustomCursor>> cursor =
        loop.create_custom_cursor(image->pixels, image->side, image->side, image->hot_x, image->hot_y);
    // A cursor the server would not make only costs the text tool its own shape.
    return cursor ? std::move(*cursor) : nullptr;
}

void show_editor_cursor(shell::Window& window, const EditorCursor& cursor,
                        const std::shared_ptr<shell::CustomCursor>& custom) {
    // A named shape is set directly. A custom request uses the built cursor if there is one, and
    // otherwise the plain text shape.
    if (!cursor.custom) return window.set_cursor(cursor.named);
    if (custom) return window.set_custom_cursor(custom);
    window.set_cursor(NamedCursor::Text);
}

}  // namespace qv
