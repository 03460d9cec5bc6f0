/*
 * Runs the clipboard step of a text-field key by visiting the request with FieldClipboardStep. An
 * unhandled key inserts its typed text unless Ctrl is held, and non-empty field text is copied
 * through a clipboard helper that is then released. Handled keys and pastes leave everything to
 * the caller.
 */
#include "linux/clipboard/text_field_clipboard.h"

#include "linux/clipboard/clipboard_writer.h"

namespace qv {
namespace {

struct FieldClipboardStep {
    std::optional<std::string_view> typed;
    bool ctrl;
    const InsertIntoField& insert;
    const HelperLaunch& launch;

    Status operator()(const KeyNotHandled&) const {
        if (typed && !ctrl) insert(*typed);
        return {};
    }
    Status operator()(const KeyHandled&) const { return {}; }
    Status operator()(const CopyFieldText& copy) const {
        if (copy.text.empty()) return {};
        auto helper = copy_text_to_clipboard(copy.text, launch);
        if (!helper) return fail(helper.error());
        // Released rather than waited for: the helper keeps serving until another program takes
        // the clipboard.
        release_clipboard_helper(*helper);
        return {};
    }
    Status operator()(const PasteIntoField&) const { return {}; }
};

}  // namespace

Status text_field_clipboard(const ClipboardRequest& request, std::optional<std::string_view> typed, bool ctrl,
                            const InsertIntoField& insert, const HelperLaunch& launch) {
    return std::visit(FieldClipboardStep{typed, ctrl, insert, launch}, request);
}

}  // namespace qv
