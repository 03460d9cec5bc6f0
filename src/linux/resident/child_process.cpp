#include "linux/resident/child_process.h"

#include "linux/launcher/spawn_child.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

extern "C" char** environ;

namespace qv {
namespace {

void reap(pid_t pid) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

Status start_reaped_child(const std::string& executable, std::string_view flag) {
    std::string program(executable), argument(flag);
    char* argv[] = {program.data(), argument.data(), nullptr};

    pid_t pid = -1;
    const int rc = spawn_child(pid, program.c_str(), argv, environ);
    if (rc != 0) return fail(Error::system(rc, "cannot start " + program));
    try {
        std::thread(reap, pid).detach();
    } catch (const std::system_error&) {
        // Waiting here would block the caller for the child's whole life; the child stays
        // unreaped (a zombie entry) until this process ends.
    }
    return {};
}

}  // namespace qv
