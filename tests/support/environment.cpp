/*
 * Runs a shell command through popen and collects all of its standard output until end of file.
 */
#include "support/environment.h"

#include <cstdio>
#include <sys/wait.h>

namespace qv::test {

std::string run_capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int raw = pclose(pipe);
    // -1 covers a command that did not exit normally and a failed pclose.
    if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

}  // namespace qv::test
