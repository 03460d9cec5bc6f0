#pragma once

#include <string>

#include "core/error.h"
#include "linux/launcher/spawn.h"

namespace qv {

// Waits for a started child to end and returns its raw wait status.
Result<int> wait_child(ChildHandle child);

// "exit status: 3", "signal: 9 (Killed)", or the raw value for anything else.
std::string describe_exit_status(int status);

}  // namespace qv
