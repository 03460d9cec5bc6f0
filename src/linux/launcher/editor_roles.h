#pragma once

#include "core/error.h"
#include "core/settings/start_settings.h"
#include "linux/capture/capture_ahead.h"
#include "linux/launcher/command_line.h"

namespace qv {

// Runs one of the roles that draw (the editor on a capture or a document, the message
// window, the diagnostic and the magnifier probe); returns when it has finished. `ahead`
// is the capture begun at the start, which a capture takes.
Status run_editor_role(Mode mode, const CommandLine& line, const CaptureAhead& ahead, StartSettings settings);

}  // namespace qv
