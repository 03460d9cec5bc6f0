#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "linux/capture/capture_ahead.h"
#include "linux/launcher/command_line.h"

namespace qv {

// Runs the mode the command line selects and returns the process's exit status; an
// error is reported the way the entry reports every error. `ahead` is the capture the
// executable began first thing, when capture_path_at_start said so; a capture takes it.
int run_entry(const CommandLine& line, const CaptureAhead& ahead = {});

// Fixes the interface language from the settings and the locale before a mode runs, and
// gives the language setting it read (automatic when there was none). Helper roles keep
// English and never read the settings.
std::uint8_t select_interface_language(std::span<const std::string> args);

// Selects and runs one mode; returns when that mode has finished.
Status run_command_line(const CommandLine& line, const CaptureAhead& ahead = {});

}  // namespace qv
