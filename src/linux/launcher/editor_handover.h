#pragma once

#include <optional>

#include "core/bgra_image.h"
#include "core/error.h"
#include "linux/diagnostic/diagnostic_run.h"
#include "linux/editor/run_mode.h"
#include "linux/launcher/open_document.h"
#include "linux/present/frame_memory.h"
#include "linux/shell/shell.h"
#include "raster/text/font_thread.h"

namespace qv {

// Hands a fresh capture to the editor and returns when the editor has closed. With a seed
// the editor runs the diagnostic script on it. `memory` holds the first frame's buffers
// when they were started during the capture; `loop`, the editor's event loop when it was
// made during the capture.
// `settings` are those the start read, used by a run that is not the diagnostic's.
Status open_editor_on_capture(BgraImage capture, FontThread fonts, StartSettings settings = {},
                              std::optional<DiagnosticSeed> seed = std::nullopt, FrameMemory memory = {},
                              std::unique_ptr<shell::EventLoop> loop = nullptr);

// Hands an editable image read from the command line to the editor, run as `mode` says
// (Normal or DocumentProbe), with the settings the start read.
Status open_editor_on_document(DocumentToOpen document, FontThread fonts, RunMode mode, StartSettings settings);

}  // namespace qv
