#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace qv {

// Runs the mode the command line selects and returns the process's exit status; an
// error is reported the way the entry reports every error.
int run_entry(const std::vector<std::string>& args);

// Selects and runs one mode.
Status run_command_line(const std::vector<std::string>& args);

}  // namespace qv
