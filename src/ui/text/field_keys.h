#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/text/text_field.h"

namespace qv {

// The editing keys of a focused field. Enter, Escape and Tab belong to the field's owner.
enum class FieldKey { Left, Right, Home, End, Up, Down, Backspace, Delete, SelectAll, Copy, Cut, Paste, Undo };

// How the field's text is laid out, for the keys that move between visual lines: the lines,
// the x position of an offset on a line, and the character boundary of a line's shown text
// nearest an x position.
struct FieldGeometry {
    std::vector<VisualLine> lines;
    std::function<double(std::size_t line, std::size_t offset)> x_of;
    std::function<std::size_t(std::size_t line, double x)> offset_at;
};

// What a key asks of the editor window besides the edit itself.
struct FieldKeyResult {
    std::optional<std::string> copy;  // text for the clipboard
    bool paste = false;               // the clipboard's text is to be inserted
};

// Applies a key to the field; with Shift the anchor stays (the selection grows). The letter
// keys (select all, copy, cut, paste, undo) act only with Ctrl: without it they are typed.
FieldKeyResult apply_field_key(TextField& field, FieldKey key, bool ctrl, bool shift, const FieldGeometry& geometry);

}  // namespace qv
