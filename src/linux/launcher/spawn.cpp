/*
 * Starts the program's own executable as a child with one flag and one argument. It uses that to
 * show an error in a separate message window, falling back to standard error when the child cannot
 * start.
 */
#include "linux/launcher/spawn.h"

#include "linux/launcher/spawn_child.h"

#include <spawn.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>

// Gives the child this process's environment.
extern "C" char** environ;

namespace qv {

Result<ChildHandle> spawn_self(std::string_view flag, std::string_view argument) {
    Result<std::string> executable = own_executable_path();
    if (!executable) return std::unexpected(executable.error());
    std::string flag_text(flag), argument_text(argument);
    // posix_spawn wants a null-terminated array of non-const pointers; the local strings outlive
    // the spawn call.
    char* argv[] = {executable->data(), flag_text.data(), argument_text.data(), nullptr};

    pid_t pid = -1;
    int rc = spawn_child(pid, executable->c_str(), argv, environ);
    // spawn_child returns an error number itself, not through errno.
    if (rc != 0) return std::unexpected(Error::system(rc, "cannot start " + *executable));
    return ChildHandle{pid};
}

void show_error_notice(std::string_view text) {
    Result<ChildHandle> child = spawn_self("--notice", text);
    // On success nothing waits for the child; its pid is dropped.
    if (child) return;
    std::string line(text);
    line += " (message window unavailable: ";
    line += child.error().display();
    line += ")\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qv
