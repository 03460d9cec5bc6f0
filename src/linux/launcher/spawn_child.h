#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <functional>

namespace qv {

// What a child needs beyond the common start every child of the program gets.
struct ChildSetup {
    // Sets up the child's descriptors below `keep_below` (dup2 of pipes, /dev/null).
    std::function<void(posix_spawn_file_actions_t&)> descriptors;
    // Every descriptor from this one up is closed in the child.
    int keep_below = 3;
    bool new_session = false;
    bool search_path = false;
};

// Starts `program` with `argv` and `envp`. Every child starts with SIGPIPE back at its
// default action and no signal blocked, whatever this process ignores or blocks (the entry
// ignores SIGPIPE, the resident blocks its termination signals), and inherits no
// descriptor at or above `keep_below`: one opened by a library without close-on-exec would
// otherwise live as long as the child. Returns 0 or an error number.
int spawn_child(pid_t& pid, const char* program, char* const* argv, char* const* envp, const ChildSetup& setup = {});

}  // namespace qv
