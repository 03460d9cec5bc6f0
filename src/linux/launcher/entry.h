#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "linux/launcher/command_line.h"

namespace qv {

class PortalRequestAhead;

// Runs the mode the command line selects and returns the process's exit status; an
// error is reported the way the entry reports every error. `portal_ahead` (may be null)
// is a screenshot request the executable made before this program was loaded, when
// captures_through_portal held; a capture takes its answer.
int run_entry(const CommandLine& line, PortalRequestAhead* portal_ahead = nullptr);

// Fixes the interface language from the settings and the locale before a mode runs.
// Helper roles keep English and never read the settings.
void select_interface_language(std::span<const std::string> args);

// Selects and runs one mode; returns when that mode has finished.
Status run_command_line(const CommandLine& line, PortalRequestAhead* portal_ahead = nullptr);

}  // namespace qv
