#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "linux/clipboard/clipboard_writer.h"

namespace qv {

// What a key typed into a text field asks of the clipboard.
struct KeyNotHandled {};  // the key did nothing to the field: its typed text may be inserted
struct KeyHandled {};     // nothing more to do
struct CopyFieldText {
    std::string text;
};
struct PasteIntoField {};
using ClipboardRequest = std::variant<KeyNotHandled, KeyHandled, CopyFieldText, PasteIntoField>;

using InsertIntoField = std::function<void(std::string_view text)>;

// The clipboard step of a text-field key: inserts the typed text of an unhandled key
// (unless Ctrl is held) and copies a non-empty text through the clipboard helper. A
// paste is the caller's to start (see ClipboardTextPaste): it waits for another program,
// which the caller's event loop must not do.
Status text_field_clipboard(const ClipboardRequest& request, std::optional<std::string_view> typed, bool ctrl,
                            const InsertIntoField& insert, const HelperLaunch& launch = {});

}  // namespace qv
