#include "linux/launcher/editor_handover.h"

#include <utility>

#include "linux/editor/run_editor.h"

namespace qv {

Status open_editor_on_capture(BgraImage capture, FontThread fonts, StartSettings settings,
                              std::optional<DiagnosticSeed> seed, FrameMemory memory,
                              std::unique_ptr<shell::EventLoop> loop) {
    if (!seed)
        return run_editor(std::move(capture), std::move(fonts), std::nullopt, RunMode::Normal, std::move(settings),
                          std::nullopt, std::move(memory), std::move(loop));
    // The first frame is timed from here, just before the editor starts.
    DiagnosticRun run = start_diagnostic_run(std::move(*seed));
    return run_editor(std::move(capture), std::move(fonts), std::nullopt, RunMode::Diagnostic, {}, std::move(run),
                      std::move(memory), std::move(loop));
}

Status open_editor_on_document(DocumentToOpen document, FontThread fonts, RunMode mode, StartSettings settings) {
    // The editor shows the document's own frame; this one-pixel opaque black image only
    // stands in until the window knows where the document goes.
    BgraImage placeholder{.width = 1, .height = 1, .pixels = {0, 0, 0, 255}};
    OpenedDocumentArg opened{document.path.string(), std::move(document.scene), std::move(document.frame_png)};
    return run_editor(std::move(placeholder), std::move(fonts), std::move(opened), mode, std::move(settings));
}

}  // namespace qv
