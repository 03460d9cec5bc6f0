#include "linux/launcher/editor_handover.h"

namespace qv {
namespace {

Status editor_missing(FontThread fonts) {
    detach_font_thread(std::move(fonts));
    return fail("the editor is not part of this build yet");
}

}  // namespace

// Both end here until the editor exists: then they call run_editor with the capture (or a
// 1 x 1 opaque black capture and the document), the font thread and the run kind.
Status open_editor_on_capture(BgraImage capture, FontThread fonts) {
    (void)capture;
    return editor_missing(std::move(fonts));
}

Status open_editor_on_document(DocumentToOpen document, FontThread fonts, EditorRunKind kind) {
    (void)document, (void)kind;
    return editor_missing(std::move(fonts));
}

}  // namespace qv
