/*
 * Applies one editing key to a TextField and reports any clipboard work back to the caller. Caret
 * moves go by character, word, line or visual line, and edits go through the text_field functions.
 * Copy and cut return the text in the result, and paste only sets a flag for the window to carry
 * out. Home, End, Up and Down read the laid-out lines and the x_of and offset_at callbacks from
 * FieldGeometry, so the geometry must describe the field's current text.
 */
#include "ui/text/field_keys.h"

#include <algorithm>

namespace qv {

namespace {

// Without Shift the anchor follows the caret, collapsing any selection; with Shift it stays where
// the selection began.
void move_caret(TextField& field, std::size_t to, bool shift) {
    field.caret = to;
    if (!shift) field.anchor = to;
}

}  // namespace

FieldKeyResult apply_field_key(TextField& field, FieldKey key, bool ctrl, bool shift, const FieldGeometry& geometry) {
    FieldKeyResult result;
    const std::string_view text = field.text;
    const auto [sel_start, sel_end] = selection_range(field);
    const bool has_selection = sel_start != sel_end;
    auto line_of_caret = [&] { return caret_line(geometry.lines, field.caret); };
    switch (key) {
        case FieldKey::Left:
            // Over a selection, Left or Right without Shift only collapses it to its near edge
            // instead of moving past it.
            if (has_selection && !shift)
                move_caret(field, sel_start, false);
            else
                move_caret(field, ctrl ? prev_word_boundary(text, field.caret) : prev_char_boundary(text, field.caret),
                           shift);
            break;
        case FieldKey::Right:
            if (has_selection && !shift)
                move_caret(field, sel_end, false);
            else
                move_caret(field, ctrl ? next_word_boundary(text, field.caret) : next_char_boundary(text, field.caret),
                           shift);
            break;
        case FieldKey::Home:
            // Goes to offset 0 with Ctrl or when no lines were laid out, else to the start of the
            // caret's visual line.
            move_caret(field, ctrl || geometry.lines.empty() ? 0 : geometry.lines[line_of_caret()].start, shift);
            break;
        case FieldKey::End:
            // Without Ctrl, End stops before the trailing spaces of a soft-wrapped line, since
            // visual_line_text leaves them out.
            if (ctrl || geometry.lines.empty())
                move_caret(field, text.size(), shift);
            else
                move_caret(field, visual_line_text(text, geometry.lines, line_of_caret()).end, shift);
            break;
        case FieldKey::Up:
        case FieldKey::Down: {
            if (geometry.lines.empty()) break;
            const std::size_t line = line_of_caret();
            // Up on the first line goes to offset 0 and Down on the last to the end of the text.
            if (key == FieldKey::Up && line == 0) {
                move_caret(field, 0, shift);
            } else if (key == FieldKey::Down && line + 1 >= geometry.lines.size()) {
                move_caret(field, text.size(), shift);
            } else {
                // Keeps the horizontal position: a caret at x 40 on its line lands on the boundary
                // nearest x 40 on the target line.
                const double x = geometry.x_of(line, field.caret);
                const std::size_t target = key == FieldKey::Up ? line - 1 : line + 1;
                move_caret(field, geometry.offset_at(target, x), shift);
            }
            break;
        }
        case FieldKey::Backspace:
            delete_at_caret(field, false);
            break;
        case FieldKey::Delete:
            delete_at_caret(field, true);
            break;
        case FieldKey::SelectAll:
            if (ctrl) {
                field.anchor = 0;
                field.caret = text.size();
            }
            break;
        case FieldKey::Copy:
            if (ctrl) result.copy = std::string(selected_text(field));
            break;
        case FieldKey::Cut:
            if (ctrl) {
                result.copy = std::string(selected_text(field));
                replace_selection(field, {});
            }
            break;
        case FieldKey::Paste:
            result.paste = ctrl;
            break;
        case FieldKey::Undo:
            if (ctrl) undo_text_field(field);
            break;
    }
    return result;
}

}  // namespace qv
