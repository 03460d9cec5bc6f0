/*
 * Starts "labwc --reconfigure" as a child with this process's environment, waits for it to end,
 * and turns anything but a zero exit into an error that describes the wait status.
 */
#include "linux/labwc/labwc_reconfigure.h"

#include "linux/launcher/spawn_child.h"

#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <cerrno>

#include <fmt/format.h>

extern char** environ;

namespace qv {

namespace {

// Gives text such as "exit status 1" or "signal 15 (SIGTERM)"; sigabbrev_np returns null for a
// number it does not know, which leaves only the number.
std::string describe_status(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigabbrev_np(signal);
        return name ? fmt::format("signal {} (SIG{})", signal, name) : fmt::format("signal {}", signal);
    }
    return fmt::format("wait status {}", status);
}

}  // namespace

Status labwc_reconfigure() {
    char program[] = "labwc";
    char flag[] = "--reconfigure";
    char* argv[] = {program, flag, nullptr};
    pid_t pid = -1;
    const int started = spawn_child(pid, program, argv, environ, ChildSetup{.search_path = true});
    if (started != 0) return fail(Error::system(started, "labwc"));

    int status = 0;
    // A wait that a signal interrupts is started again, so a handled signal does not end the wait
    // early.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error::from_errno("labwc"));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return fail("labwc --reconfigure: " + describe_status(status));
}

}  // namespace qv
