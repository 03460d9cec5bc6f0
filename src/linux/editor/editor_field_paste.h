#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "linux/clipboard/clipboard_text_paste.h"
#include "linux/shell/shell.h"

namespace qv {

struct EditorApp;

enum class PasteTarget : std::uint8_t { TextBox, DimensionField };

// A paste into a text field whose text is still on its way from the clipboard's owner.
struct FieldPaste {
    PasteTarget target = PasteTarget::TextBox;
    std::unique_ptr<ClipboardTextPaste> read;
};

// Starts pasting the clipboard's text into `target`, in place of a paste still waiting.
void start_field_paste(EditorApp& app, PasteTarget target);

// Inserts a paste's text once it has come, or drops the paste when its field was closed
// meanwhile (a paste that brought no text inserts nothing). The instant the loop must wake
// next: soon while the paste waits, at once when its text went in.
std::optional<shell::Clock::time_point> poll_field_paste(EditorApp& app);

}  // namespace qv
