#pragma once

// Header-only, so that the benchmarks start their children the same way as the tests.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern "C" char** environ;

namespace qv::test {

// What a child gets besides its arguments. Descriptors are set up in this order: files
// opened, descriptors copied, descriptors closed.
struct SpawnOptions {
    struct OpenFile {
        int fd;
        std::string path;
        int flags = O_WRONLY | O_CREAT | O_TRUNC;
    };
    struct CopyFd {
        int fd;    // the child's
        int from;  // the parent's
    };
    std::vector<OpenFile> files;
    std::vector<CopyFd> copies;
    std::vector<int> closes;
    // The child's environment: this process's, or these NAME=VALUE entries when given; then
    // without the variables named in `unset` and with the entries of `add`.
    std::optional<std::vector<std::string>> environment;
    std::vector<std::string> unset;
    std::vector<std::string> add;
    std::string executable;  // the file run, when it is not `argv[0]`
};

// The child's standard output and error go to the null device.
inline SpawnOptions quiet_child() {
    return SpawnOptions{.files = {{1, "/dev/null", O_WRONLY}, {2, "/dev/null", O_WRONLY}}};
}

// Starts `argv[0]` or the options' executable (looked up on PATH when it holds no slash);
// its process id, or -1 when it could not start.
inline pid_t spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {}) {
    if (argv.empty()) return -1;
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (std::string& a : args) arg_pointers.push_back(a.data());
    arg_pointers.push_back(nullptr);

    std::vector<std::string> entries;
    if (options.environment) {
        entries = *options.environment;
    } else {
        for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    }
    std::erase_if(entries, [&](const std::string& entry) {
        for (const std::string& name : options.unset)
            if (entry.starts_with(name + "=")) return true;
        return false;
    });
    entries.insert(entries.end(), options.add.begin(), options.add.end());
    std::vector<char*> env;
    for (std::string& entry : entries) env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const SpawnOptions::OpenFile& file : options.files)
        posix_spawn_file_actions_addopen(&actions, file.fd, file.path.c_str(), file.flags, 0600);
    for (const SpawnOptions::CopyFd& copy : options.copies)
        posix_spawn_file_actions_adddup2(&actions, copy.from, copy.fd);
    for (int fd : options.closes) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const char* file = options.executable.empty() ? arg_pointers[0] : options.executable.c_str();
    const int rc = posix_spawnp(&pid, file, &actions, nullptr, arg_pointers.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace qv::test
