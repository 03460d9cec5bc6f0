#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/launcher/spawn.h"

namespace {

constexpr const char* report_variable = "QV_SPAWN_SELF_REPORT";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs only inside the child that SpawnSelf starts (this same test program): writes its
// command line, NUL-separated, and whether SIGPIPE is back to its default.
TEST(SpawnSelfChild, ReportsItsArguments) {
    const char* report = std::getenv(report_variable);
    if (report == nullptr) GTEST_SKIP() << "runs only as the child that SpawnSelf starts";
    std::string out = read_file("/proc/self/cmdline");
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    out += action.sa_handler == SIG_DFL ? "default" : "changed";
    // A descriptor the parent left open without close-on-exec must not reach the child.
    if (const char* leaked = std::getenv("QV_SPAWN_SELF_LEAKED_FD"))
        out += fcntl(std::atoi(leaked), F_GETFD) == -1 ? " closed" : " inherited";
    std::ofstream(report, std::ios::binary) << out;
}

TEST(SpawnSelf, StartsTheOwnExecutableWithExactlyTwoArguments) {
    auto exe = qv::own_executable_path();
    ASSERT_TRUE(exe) << exe.error().display();
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(*exe, std::string(buffer, static_cast<std::size_t>(n)));

    const std::string report = testing::TempDir() + "spawn_self_report_" + std::to_string(getpid());
    setenv(report_variable, report.c_str(), 1);
    // The parent ignores SIGPIPE, as the program does; the child must not inherit that.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    // One argument, however it looks to a shell.
    const std::string argument = "two words; $(touch /tmp/x) \"quoted\" \\ 'é'";
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    setenv("QV_SPAWN_SELF_LEAKED_FD", std::to_string(leaked).c_str(), 1);
    auto child = qv::spawn_self("--gtest_filter=SpawnSelfChild.*", argument);
    close(leaked);
    unsetenv("QV_SPAWN_SELF_LEAKED_FD");
    sigaction(SIGPIPE, &old, nullptr);
    unsetenv(report_variable);
    ASSERT_TRUE(child) << child.error().display();
    int status = -1;
    ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string expected = *exe + '\0' + "--gtest_filter=SpawnSelfChild.*" + '\0' + argument + '\0' + "default closed";
    EXPECT_EQ(read_file(report), expected);
    std::remove(report.c_str());
}

}  // namespace
