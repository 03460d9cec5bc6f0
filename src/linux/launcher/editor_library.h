#pragma once

#include "core/error.h"
#include "core/settings/start_settings.h"
#include "linux/capture/capture_ahead.h"
#include "linux/launcher/command_line.h"

// The editor's library exports this one function, which runs run_editor_role; the base
// looks it up by this name once it has loaded the library.
extern "C" void quorvelle_run_editor_role(qv::Mode mode, const qv::CommandLine& line, const qv::CaptureAhead& ahead,
                                          qv::StartSettings& settings, qv::Status& status);

namespace qv {

// Loads the editor's library from beside the base library, then runs the role there
// (run_editor_role). Roles that need no window never call this, so they never map the
// drawing, text-shaping and windowing libraries.
Status run_in_editor_library(Mode mode, const CommandLine& line, const CaptureAhead& ahead, StartSettings settings);

}  // namespace qv
