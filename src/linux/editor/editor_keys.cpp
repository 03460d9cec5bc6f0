/*
 * Routes one key press to whatever holds the keyboard: the open dimension fields, then the open
 * text box, then the colour picker, the eyedropper, and last the canvas shortcuts and editing
 * keys. Field keys share one path. field_key maps a code to a FieldKey, apply_key_to_field runs it
 * on the field and yields a clipboard request, and finish_field_key either starts a paste or hands
 * the request and the typed text to text_field_clipboard with a callback that inserts into the
 * field. Errors from that last step are reported through the event loop.
 */
#include <variant>

#include "core/editor/gestures.h"
#include "core/editor/selection_edits.h"
#include "linux/clipboard/text_field_clipboard.h"
#include "linux/editor/editor_actions.h"
#include "linux/editor/editor_field_paste.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/editor_paste.h"
#include "linux/editor/editor_tools.h"
#include "raster/text/text_style.h"
#include "ui/dimension/dimension_fields.h"
#include "ui/editor/input_routing.h"
#include "ui/picker/colour_picker.h"
#include "ui/text/field_keys.h"
#include "ui/text/text_box.h"
#include "ui/text/text_layout.h"
#include "ui/toolbar/shortcuts.h"

namespace qv {
namespace {

namespace vk {
constexpr std::uint32_t backspace = 8, tab = 9, enter = 13, escape = 27, page_up = 33, page_down = 34, end = 35,
                        home = 36, left = 37, up = 38, right = 39, down = 40, del = 46;
}

// The field key a press stands for; the letter keys count only with Ctrl.
std::optional<FieldKey> field_key(std::uint32_t code, bool ctrl) {
    // Navigation and deletion keys map whether or not Ctrl is held; apply_field_key receives the
    // Ctrl and Shift state as well.
    switch (code) {
        case vk::backspace:
            return FieldKey::Backspace;
        case vk::del:
            return FieldKey::Delete;
        case vk::home:
            return FieldKey::Home;
        case vk::end:
            return FieldKey::End;
        case vk::left:
            return FieldKey::Left;
        case vk::right:
            return FieldKey::Right;
        case vk::up:
            return FieldKey::Up;
        case vk::down:
            return FieldKey::Down;
        default:
            break;
    }
    // Without Ctrl a letter code maps to nothing here, which leaves it to the typed-text path in
    // finish_field_key.
    if (!ctrl) return std::nullopt;
    switch (code) {
        case 'A':
            return FieldKey::SelectAll;
        case 'C':
            return FieldKey::Copy;
        case 'X':
            return FieldKey::Cut;
        case 'V':
            return FieldKey::Paste;
        case 'Z':
            return FieldKey::Undo;
        default:
            return std::nullopt;
    }
}

// Runs a field key and turns what it asks of the clipboard into a request.
ClipboardRequest apply_key_to_field(TextField& field, std::optional<std::uint32_t> code, const EditorApp& app,
                                    TextEngine& engine, TextStyle style, double size) {
    if (!code) return KeyNotHandled{};
    std::optional<FieldKey> key = field_key(*code, app.held.ctrl);
    if (!key) return KeyNotHandled{};
    // The geometry is measured in the caller's style and size: interface text for the dimension
    // fields, and annotation text at the box's own size for the text box.
    FieldKeyResult result = apply_field_key(field, *key, app.held.ctrl, app.held.shift,
                                            measured_field_geometry(engine, field, style, size));
    // Paste is checked first, so a result asking for both a paste and a copy pastes.
    if (result.paste) return PasteIntoField{};
    if (result.copy) return CopyFieldText{std::move(*result.copy)};
    return KeyHandled{};
}

void finish_field_key(EditorApp& app, shell::EventLoop& loop, const ClipboardRequest& request,
                      const std::optional<std::string>& text, PasteTarget target, const InsertIntoField& insert) {
    // A paste only starts here and is aimed at `target`; the `insert` callback is not passed to
    // it.
    if (std::holds_alternative<PasteIntoField>(request)) return start_field_paste(app, target);
    std::optional<std::string_view> typed;
    if (text) typed = *text;
    // Every other request, handled or not, goes through text_field_clipboard with the typed text
    // and the Ctrl state; a failure there becomes an error report rather than ending the key.
    Status status = text_field_clipboard(request, typed, app.held.ctrl, insert);
    if (!status) report_action_error(app, loop, std::move(status.error()));
}

void dimension_field_key(EditorApp& app, std::optional<std::uint32_t> code, const std::optional<std::string>& text,
                         shell::EventLoop& loop) {
    EditorUiState& ui = app.edit.ui;
    TextEngine& engine = *app.text_engine;
    DimensionFields& fields = *ui.dimension_fields;
    const double size = dimension_text_size(fields);
    // Tab switches the active field and rescrolls the field that is now active.
    if (code == vk::tab) {
        switch_dimension_field(fields, engine);
        scroll_dimension_field_after_edit(fields, fields.active, engine, size);
        return;
    }
    // Enter closes the fields only when apply_dimension_fields accepts them; otherwise they stay
    // open.
    if (code == vk::enter) {
        if (apply_dimension_fields(fields, ui)) ui.dimension_fields.reset();
        return;
    }
    if (code == vk::escape) {
        ui.dimension_fields.reset();
        return;
    }
    // Any other key edits the active field, which is rescrolled before typed text may be inserted.
    TextField& field = fields.fields[fields.active].field;
    ClipboardRequest request = apply_key_to_field(field, code, app, engine, TextStyle::Interface, size);
    scroll_dimension_field_after_edit(fields, fields.active, engine, size);
    finish_field_key(app, loop, request, text, PasteTarget::DimensionField, [&](std::string_view inserted) {
        // The callback reads the fields through `ui` again and does nothing once they are closed,
        // rather than using the `fields` reference taken above.
        if (!ui.dimension_fields) return;
        insert_into_dimension_field(*ui.dimension_fields, inserted, engine);
    });
}

void close_text_box(EditorApp& app) { commit_open_text(app.edit.ui, *app.text_engine); }

void text_box_key(EditorApp& app, std::optional<std::uint32_t> code, const std::optional<std::string>& text,
                  shell::EventLoop& loop) {
    EditorUiState& ui = app.edit.ui;
    TextField& field = *ui.text_editor;
    // Escape and Ctrl+Enter both commit the box through commit_open_text; neither discards it.
    if (code == vk::escape || (code == vk::enter && app.held.ctrl)) return close_text_box(app);
    ClipboardRequest request = KeyNotHandled{};
    if (code == vk::enter) {
        // A multi-line box turns Enter into a newline at the selection; a single-line box leaves
        // Enter unhandled, so it goes on with its typed text like any other unhandled key.
        if (!field.single_line) {
            replace_selection(field, "\n");
            request = KeyHandled{};
        }
    } else {
        request = apply_key_to_field(field, code, app, *app.text_engine, TextStyle::Annotation, field.size);
    }
    finish_field_key(app, loop, request, text, PasteTarget::TextBox, [&](std::string_view inserted) {
        if (ui.text_editor) insert_into_text_field(*ui.text_editor, inserted);
    });
}

void copy_objects(EditorApp& app, shell::EventLoop& loop) {
    EditorState& state = app.edit.ui.state;
    const std::optional<std::uint64_t>& stored = app.edit.ui.stored_text_id;
    // When the only selected object is the text whose id was stored (cleared on each left press),
    // Ctrl+C copies the image instead of the object.
    if (stored && state.selected_ids.size() == 1 && state.selected_ids.front() == *stored)
        return run_action(app, make_action(ActionKind::CopyImage), loop);
    std::vector<SceneObject> copies = copy_selected_objects(state);
    // An empty selection also falls back to copying the image and keeps the objects copied before.
    if (copies.empty()) return run_action(app, make_action(ActionKind::CopyImage), loop);
    app.edit.copied_objects = std::move(copies);
    // Resetting the count makes the first paste of this copy land 16 px off, the next 32 px, and
    // so on.
    app.edit.paste_count = 0;
}

void editing_key(EditorApp& app, std::uint32_t code) {
    EditorState& state = app.edit.ui.state;
    // Shift moves by 10 px instead of 1 and is also passed on to reordering.
    const double step = app.held.shift ? 10.0 : 1.0;
    switch (code) {
        case vk::page_up:
            reorder_selection(state, true, app.held.shift);
            break;
        case vk::page_down:
            reorder_selection(state, false, app.held.shift);
            break;
        case vk::left:
            move_selection(state, -step, 0);
            break;
        case vk::right:
            move_selection(state, step, 0);
            break;
        case vk::up:
            move_selection(state, 0, -step);
            break;
        case vk::down:
            move_selection(state, 0, step);
            break;
        case vk::del:
            delete_selection(state);
            break;
        default:
            break;
    }
}

}  // namespace

void handle_key(EditorApp& app, std::optional<std::uint32_t> code, const std::optional<std::string>& text,
                shell::EventLoop& loop) {
    // Order matters: an open dimension field or text box takes the key even without a code, so
    // typed text still reaches it; every branch after this needs a code.
    app.status_message.reset();
    EditorUiState& ui = app.edit.ui;
    if (ui.dimension_fields) return dimension_field_key(app, code, text, loop);
    if (ui.text_editor) return text_box_key(app, code, text, loop);
    if (!code) return;
    // The modifiers may have changed with this press, so the running gesture is reshaped first.
    refresh_gesture_modifiers(app);
    const std::uint32_t key = *code;

    // While the picker is open only Enter, which takes its colour as the current and custom
    // colour, and Escape, which drops it, have an effect; other keys are swallowed.
    if (ui.picker) {
        if (key == vk::enter) {
            const Rgb color = picker_rgb(*ui.picker);
            ui.picker.reset();
            ui.custom_color = color;
            app.edit.custom_color_set = true;
            select_tool(app, color_action(ActionKind::SetColor, color));
        } else if (key == vk::escape) {
            ui.picker.reset();
        }
        return;
    }
    if (ui.eyedropper) {
        // Only Escape cancels the eyedropper; other keys are swallowed.
        if (key == vk::escape) ui.eyedropper = false;
        return;
    }
    if (key == vk::escape) {
        // Escape first clears whatever handle_escape can; only when nothing is left does it end
        // the event loop.
        if (!handle_escape(ui)) loop.exit();
        return;
    }
    if (key == vk::tab) {
        ui.toolbar_visible = !ui.toolbar_visible;
        return;
    }
    // Without Ctrl a shortcut wins, and a key with no shortcut falls through to the arrows, Page
    // Up/Down and Delete.
    if (!app.held.ctrl) {
        const Action action = shortcut_action(key, false, app.held.shift, app.held.alt);
        if (action != no_action) return run_action(app, action, loop);
        return editing_key(app, key);
    }
    // Ctrl with Shift or Alt only runs shortcuts, so the plain Ctrl+V and Ctrl+C below are not
    // reached.
    if (app.held.shift || app.held.alt) {
        const Action action = shortcut_action(key, true, app.held.shift, app.held.alt);
        if (action != no_action) run_action(app, action, loop);
        return;
    }
    // Plain Ctrl+V and Ctrl+C act on objects before the shortcut table is looked up, so a shortcut
    // bound to these keys never runs.
    if (key == 'V') return paste_objects(ui.state, app.edit.copied_objects, app.edit.paste_count);
    if (key == 'C') return copy_objects(app, loop);
    const Action action = shortcut_action(key, true, false, false);
    if (action != no_action) run_action(app, action, loop);
}

}  // namespace qv
