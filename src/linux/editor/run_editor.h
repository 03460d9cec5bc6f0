#pragma once

#include <optional>

#include "core/bgra_image.h"
#include "core/error.h"
#include "linux/editor/editor_app.h"
#include "linux/shell/shell.h"
#include "raster/text/font_thread.h"

namespace qv {

// The body of every editor process: shows `image` (a capture) or, with `document`, the
// editable image opened for editing, in the full-screen editor until the user copies,
// saves or closes; then writes changed preferences back. Returns the first runtime error.
// With `diagnostic` the editor plays the diagnostic script instead of waiting for a user.
// `settings` are those the start read, used by a run that is not a test run; `memory`
// holds frame buffers prepared for the image, when any were; `loop`, the event loop when
// it was made ahead (the editor makes its own otherwise).
Status run_editor(BgraImage image, FontThread fonts, std::optional<OpenedDocumentArg> document, RunMode mode,
                  StartSettings settings = {}, std::optional<DiagnosticRun> diagnostic = std::nullopt,
                  FrameMemory memory = {}, std::unique_ptr<shell::EventLoop> loop = nullptr);

}  // namespace qv
