/*
 * Opens, sizes and stores the text being edited on the canvas. A press either copies an existing
 * Text object into app.text_editor with the caret placed, or starts a new field; a creation drag
 * reshapes a new box. commit_open_text then measures the field, and store_text_object writes it
 * back as one undo step and selects it. After opening, the object is found again by id rather than
 * by index. rewrap_text_editor keeps wrapped boxes' extents current during a resize gesture.
 */
#include "ui/text/text_box.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/document/drawing_limits.h"
#include "core/editor/editor_state.h"
#include "core/editor/hit_test.h"
#include "core/editor/undo_history.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/overlay/object_hits.h"
#include "ui/text/text_layout.h"

namespace qv {

namespace {

bool is_boxed(const TextField& f) { return f.label.has_value(); }
bool is_wrapped(const std::optional<LabelMode>& label) { return label && label->kind == LabelKind::Wrap; }

// A size as the field keeps it, in single precision, without overflowing the conversion.
float field_size(double size) {
    // NaN passes through; other values are clamped just inside float's range, so 1e300 becomes
    // 3e38 rather than infinity.
    if (std::isnan(size)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(size, -3.0e38, 3.0e38));
}

// The longest text the field of a text takes: what the document's other texts leave it
// of the bytes the editor shapes, so that the document it makes opens again.
std::size_t text_field_room(std::span<const SceneObject> objects, std::optional<std::uint64_t> editing) {
    // The min is taken in 64 bits before narrowing, so a large text_bytes_left cannot wrap around
    // in the conversion.
    return static_cast<std::size_t>(std::min<std::uint64_t>(text_max_bytes, text_bytes_left(objects, editing)));
}

void open_new_text(EditorUiState& app, Point p) {
    TextField f;
    // A new text takes the label mode, ink, size and colour last in use, and has no object_id,
    // which is how store_text_object knows to create an object.
    f.label = app.new_text_label_mode;
    f.origin = p;
    f.ink = app.last_ink;
    f.size = app.scale.new_text_size;
    f.color = app.state.current_color;
    f.max_bytes = text_field_room(app.state.objects, std::nullopt);
    app.text_editor = std::move(f);
}

SceneObject* find_object(EditorState& state, std::uint64_t id) {
    for (SceneObject& o : state.objects)
        if (o.id == id) return &o;
    return nullptr;
}

void select_only(EditorUiState& app, std::uint64_t id) {
    app.state.selected_ids = {id};
    // The remembered id is cleared by store_text_object when that object is removed.
    app.stored_text_id = id;
}

}  // namespace

void open_text_object(EditorUiState& app, TextEngine& engine, std::size_t index, Point p) {
    const SceneObject& object = app.state.objects.at(index);
    const Text& text = std::get<Text>(object.kind);
    TextField f;
    f.object_id = object.id;
    f.label = text.label;
    f.text = text.text;
    f.origin = text.at;
    f.angle = object.rotation;
    f.min_height = text.extent.height;
    f.ink = text.ink;
    f.size = field_size(text.size);
    f.color = object.color;
    // The caret starts at the end of the text and moves to the pressed character when the point
    // falls inside the laid-out box.
    f.caret = f.anchor = f.text.size();
    f.max_bytes = text_field_room(app.state.objects, object.id);
    if (const TextIndexHit hit = editor_index_at(engine, f, p); hit.inside) f.caret = f.anchor = hit.index;
    app.text_editor = std::move(f);
}

void open_text_object_at(EditorUiState& app, TextEngine& engine, Point p) {
    const auto& objects = app.state.objects;
    const ObjectIndex index(objects);
    // Walks from the last (topmost) object down; the first outline within 5 units of p decides: a
    // text opens, any other object ends the search and a new text starts.
    for (std::size_t i = objects.size(); i-- > 0;) {
        if (!hits_object_outline(objects[i], SceneObjects(objects, index), p, 5.0)) continue;
        if (std::holds_alternative<Text>(objects[i].kind)) {
            open_text_object(app, engine, i, p);
            return;
        }
        break;
    }
    open_new_text(app, p);
}

void start_text_at(EditorUiState& app, TextEngine& engine, Point p) {
    // The text found here is the one edited, even where another object's outline crosses it.
    if (const auto index = topmost_text_object_at(app.state.objects, p)) {
        app.new_text_label_mode.reset();
        open_text_object(app, engine, *index, p);
        return;
    }
    // A new box starts fitted, its origin inset 0.4 and 0.25 em from the press, and its drag
    // begins at zero length.
    app.new_text_label_mode = LabelMode{LabelKind::Fit, 0.0};
    open_new_text(app, p);
    app.text_box_drag = TextBoxDrag{p, p};
    TextField& f = *app.text_editor;
    f.label = LabelMode{LabelKind::Fit, 0.0};
    f.min_height = 0;
    f.origin = {p.x + 0.4 * f.size, p.y + 0.25 * f.size};
}

void size_text_box_from_drag(EditorUiState& app) {
    if (!app.text_editor || !app.text_box_drag) return;
    TextField& f = *app.text_editor;
    const auto [x0, y0] = app.text_box_drag->press;
    const auto [x1, y1] = app.text_box_drag->current;
    const double s = f.size;
    const double dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const double t = document_ui_scale(monitor_layout(app), app.region, pointer_point(app));
    // The drag must reach 6 units times the UI scale; the negated test also treats a NaN distance
    // as short. With scale 1, a 4-unit drag stays fitted.
    if (!(std::max(dx, dy) >= 6 * t)) {
        f.label = LabelMode{LabelKind::Fit, 0.0};
        f.min_height = 0;
        f.origin = {x0 + 0.4 * s, y0 + 0.25 * s};
        return;
    }
    // The wrap width is the drag width less 0.8 em of padding, at least one em: at size 24 a
    // 100-wide drag wraps at 80.8 and a 20-wide one at 24.
    f.label = LabelMode{LabelKind::Wrap, std::max(dx - 0.8 * s, s)};
    f.origin = {std::min(x0, x1) + 0.4 * s, std::min(y0, y1) + 0.25 * s};
    // The drag height less 0.5 em, never negative: at size 24 a 60-tall drag gives min_height 48.
    f.min_height = std::max(dy - 0.5 * s, 0.0);
}

bool press_in_text_editor(EditorUiState& app, TextEngine& engine, Point p, bool shift) {
    if (!app.text_editor) return false;
    TextField& f = *app.text_editor;
    const TextIndexHit hit = editor_index_at(engine, f, p);
    if (!hit.inside) return false;
    f.caret = hit.index;
    if (!shift) f.anchor = hit.index;
    f.selecting = true;
    return true;
}

void commit_open_text(EditorUiState& app, TextEngine& engine) {
    if (!app.text_editor) return;
    // The field is moved out and the editor closed first, so app.text_editor is empty by the time
    // store_text_object runs.
    TextField field = std::move(*app.text_editor);
    app.text_editor.reset();
    app.text_box_drag.reset();
    const auto [w, h] = editor_text_size(engine, field);
    store_text_object(std::move(field), app, w, h);
}

void store_text_object(TextField field, EditorUiState& app, double w, double h) {
    EditorState& state = app.state;
    // Blank is judged on trimmed_len, not on the raw length.
    const bool blank = trimmed_len(field.text) == 0;
    const double size = field.size;
    // A non-blank box is at least one em wide and at least min_height tall; a wrapped box takes
    // its wrap width as its width.
    if (is_boxed(field) && !blank) {
        if (is_wrapped(field.label)) w = field.label->wrap_width;
        w = std::fmax(w, size);
        h = std::fmax(h, field.min_height);
    }
    // An invalid field creates nothing, and an existing object is left unwritten but still
    // selected.
    bool valid = std::isfinite(size) && size >= text_min_size && size <= text_max_size && std::isfinite(w) &&
                 std::isfinite(h) && w >= 0 && h >= 0;

    if (!field.object_id) {
        // A blank new plain text is discarded; a blank new box still becomes an object.
        if (!is_boxed(field) && blank) return;
        valid = valid && is_finite(field.origin) &&
                (!is_wrapped(field.label) || (std::isfinite(field.label->wrap_width) && field.label->wrap_width > 0));
        if (!valid) return;
        // With every id issued there is no new object to make; the text is dropped.
        if (!next_object_id(state.last_id)) return;
        cancel_gesture(state);
        std::vector<SceneObject> baseline = clone_objects(state.objects);
        const std::uint64_t id = *issue_object_id(state);
        SceneObject object;
        object.id = id;
        object.kind = Text{field.label, std::move(field.text), field.origin,
                           size,        Extent{w, h},          is_boxed(field) ? field.ink : std::nullopt};
        object.color = field.color;
        object.width = state.current_width;
        state.objects.push_back(std::move(object));
        // The baseline is cloned before push_back, so adding the object becomes one undo step.
        commit_undo_step(state, std::move(baseline));
        select_only(app, id);
        return;
    }

    const std::uint64_t id = *field.object_id;
    SceneObject* object = find_object(state, id);
    if (!object || !std::holds_alternative<Text>(object->kind)) {
        // The object went away while its text was open: nothing names it any more.
        if (app.stored_text_id == id) app.stored_text_id.reset();
        return;
    }
    if (valid) {
        cancel_gesture(state);
        // The object is looked up again after cancel_gesture instead of reusing the earlier
        // pointer, and the edit stops if it is no longer a text.
        object = find_object(state, id);
        if (!object || !std::holds_alternative<Text>(object->kind)) return;
        std::vector<SceneObject> baseline = clone_objects(state.objects);
        Text& text = std::get<Text>(object->kind);
        if (!text.label && blank) {
            // A plain text is never blank: emptying one removes it, as one undo step.
            remove_objects_by_id(state, std::span<const std::uint64_t>(&id, 1));
            commit_undo_step(state, std::move(baseline));
            if (app.stored_text_id == id) app.stored_text_id.reset();
            return;
        }
        // The field holds the size in single precision: an unchanged size keeps the
        // object's own value rather than its rounded copy.
        const bool same_size = field_size(text.size) == field.size;
        const std::optional<Rgb> ink = text.label ? field.ink : std::nullopt;
        // A text closed as it was opened keeps its extent too: a document made where the
        // fonts measure differently is not resized (and no edit recorded) by a click into
        // and out of one of its texts.
        if (text.text != field.text || !same_size || text.ink != ink || object->color != field.color) {
            text.text = std::move(field.text);
            if (!same_size) text.size = size;
            text.extent = Extent{w, h};
            text.ink = ink;
            object->color = field.color;
        }
        commit_undo_step(state, std::move(baseline));
    }
    select_only(app, id);
}

void rewrap_text_editor(EditorUiState& app, TextEngine& engine) {
    EditorState& state = app.state;
    if (!state.gesture || !std::holds_alternative<gesture::Resize>(state.gesture->kind)) return;
    // Only selected Wrap texts are remeasured; a non-finite or negative result leaves the old
    // extent.
    for (const IdSet selected = selected_set(state); SceneObject & object : state.objects) {
        if (!selected.contains(object.id)) continue;
        auto* text = std::get_if<Text>(&object.kind);
        if (!text || !is_wrapped(text->label)) continue;
        const auto [w, h] =
            text_content_size(engine, text->text, text->label, TextStyle::Annotation, text->size, text->extent.height);
        if (std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0) text->extent = Extent{w, h};
    }
}

}  // namespace qv
