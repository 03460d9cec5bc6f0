#include "linux/resident/child_process.h"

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

    // The resident blocks its termination signals and may ignore SIGPIPE; neither may
    // reach the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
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
