#pragma once

// Private Xvfb servers for benchmarks, one per screen size, stopped when the program ends.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/spawn_process.h"

namespace qv::bench {

// Xvfb servers by size and instance, stopped at exit.
struct Servers {
    std::map<std::tuple<int, int, int>, std::pair<pid_t, std::string>> running;
    ~Servers() {
        for (auto& [size, server] : running) {
            kill(server.first, SIGTERM);
            waitpid(server.first, nullptr, 0);
        }
    }
};

// The display name of a server of that size; `instance` tells apart servers of one size
// that must not share their state (one with a window manager, one without); a server
// without `shared_memory` does not offer the MIT-SHM extension.
inline std::optional<std::string> xvfb_display(int width, int height, int instance = 0, bool shared_memory = true) {
    static Servers servers;
    if (auto found = servers.running.find({width, height, instance}); found != servers.running.end()) {
        return found->second.second;
    }
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                                  "tcp",  "-noreset"};
    if (!shared_memory) argv.insert(argv.end(), {"-extension", "MIT-SHM"});
    const pid_t pid = qv::test::spawn_process(argv, {.files = {{2, "/dev/null", O_WRONLY}}, .closes = {fds[0]}});
    const int rc = pid > 0 ? 0 : -1;
    close(fds[1]);
    std::string number;
    char c;
    while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (rc != 0 || number.empty()) return std::nullopt;
    servers.running[{width, height, instance}] = {pid, ":" + number};
    return ":" + number;
}

}  // namespace qv::bench
