/*
 * Waits for a child process and describes how it ended, in the wording the program's messages use.
 */
#include "linux/launcher/child_wait.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qv {

Result<int> wait_child(ChildHandle child) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child.pid, &status, 0);
        if (done == child.pid) return status;
        // An interrupted wait is retried; any other result becomes an error naming the process id.
        if (done < 0 && errno == EINTR) continue;
        return fail(Error::from_errno(fmt::format("waiting for process {}", child.pid)));
    }
}

std::string describe_exit_status(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = sigdescr_np(signal);
        std::string text = name ? fmt::format("signal: {} ({})", signal, name) : fmt::format("signal: {}", signal);
        // A core dump is added after the signal, as in "signal: 11 (Segmentation fault), core
        // dumped".
        if (WCOREDUMP(status)) text += ", core dumped";
        return text;
    }
    // A status that is neither an exit nor a signal is shown raw in hexadecimal.
    return fmt::format("wait status {:#x}", static_cast<unsigned>(status));
}

}  // namespace qv
