#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings/start_settings.h"
#include "linux/capture/capture_ahead.h"
#include "linux/launcher/command_line.h"

namespace qv {

// Runs the mode the command line selects and returns the process's exit status; an
// error is reported the way the entry reports every error. `ahead` is the capture the
// executable began first thing, when capture_path_at_start said so; a capture takes it.
int run_entry(const CommandLine& line, const CaptureAhead& ahead = {});

// Reads the settings, the one reading of this start, and fixes the interface language from
// them and the locale before a mode runs; gives what it read to whoever needs it. Helper
// roles keep English and never read the settings.
StartSettings select_interface_language(std::span<const std::string> args);

// Selects and runs one mode; returns when that mode has finished.
Status run_command_line(const CommandLine& line, const CaptureAhead& ahead = {});

}  // namespace qv
