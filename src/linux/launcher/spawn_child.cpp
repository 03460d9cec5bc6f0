/*
 * Wraps posix_spawn so that children share one starting state. Caller-supplied descriptor actions
 * run first, then every descriptor from keep_below up is closed. The attributes reset SIGPIPE to
 * its default, clear the signal mask and optionally start a new session. Both spawn objects are
 * destroyed before the error number is returned.
 */
#include "linux/launcher/spawn_child.h"

#include <csignal>

namespace qv {

int spawn_child(pid_t& pid, const char* program, char* const* argv, char* const* envp, const ChildSetup& setup) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.descriptors) setup.descriptors(actions);
    // Queued after the caller's actions, so descriptors they set up below keep_below survive the
    // close. This is a glibc extension.
    posix_spawn_file_actions_addclosefrom_np(&actions, setup.keep_below);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Only SIGPIPE is reset to default; every other signal keeps its inherited disposition, apart
    // from what exec itself resets.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // POSIX_SPAWN_SETSID makes the child lead a new session, detached from this process's
    // controlling terminal.
    if (setup.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);

    // With search_path, a program name without a slash is looked up in PATH.
    const int code = setup.search_path ? posix_spawnp(&pid, program, &actions, &attributes, argv, envp)
                                       : posix_spawn(&pid, program, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return code;
}

}  // namespace qv
