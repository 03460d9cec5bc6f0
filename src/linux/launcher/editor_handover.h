#pragma once

#include <optional>

#include "core/bgra_image.h"
#include "core/error.h"
#include "linux/diagnostic/diagnostic_run.h"
#include "linux/editor/run_mode.h"
#include "linux/launcher/open_document.h"
#include "linux/present/frame_memory_ahead.h"
#include "linux/shell/shell.h"
#include "raster/text/font_thread.h"

namespace qv {

// Hands a fresh capture to the editor and returns when the editor has closed. With a seed
// the editor runs the diagnostic script on it. `memory` holds the first frame's buffers
// when they were started during the capture; `loop`, the editor's event loop when it was
// made during the capture.
Status open_editor_on_capture(BgraImage capture, FontThread fonts, std::optional<DiagnosticSeed> seed = std::nullopt,
                              FrameMemoryAhead memory = {}, std::unique_ptr<shell::EventLoop> loop = nullptr);

// Hands an editable image read from the command line to the editor, run as `mode` says
// (Normal or DocumentProbe).
Status open_editor_on_document(DocumentToOpen document, FontThread fonts, RunMode mode);

}  // namespace qv
