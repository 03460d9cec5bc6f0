#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "linux/files/own_executable.h"

namespace qv {

// A started child process. Releasing the handle never waits for the child or stops it.
struct ChildHandle {
    int pid = -1;
};

// Starts the program's own executable with exactly two arguments, `flag` and `argument`,
// each passed as one argument whatever it holds. Standard input, output and error and the
// environment are the parent's; no shell is involved and no descriptor of the parent
// other than those three is inherited.
Result<ChildHandle> spawn_self(std::string_view flag, std::string_view argument);

// Shows `text` in a message window of its own process ("--notice"), not waiting for it.
// When that cannot start, writes the text and the reason to standard error instead.
void show_error_notice(std::string_view text);

}  // namespace qv
