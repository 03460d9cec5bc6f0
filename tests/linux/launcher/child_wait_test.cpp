/*
 * Forks a child that exits with a chosen code or kills itself with a chosen signal, waits for it
 * through qv::wait_child, and checks the text qv::describe_exit_status gives for it. Waiting on
 * the test's own pid, which is no child of it, must fail with ECHILD.
 */
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "linux/launcher/child_wait.h"

namespace {

qv::ChildHandle start_child(int exit_code, int signal_number) {
    const pid_t pid = fork();
    if (pid == 0) {
        // A child that raises SIGKILL or SIGTERM dies before _exit runs, so exit_code only matters
        // when signal_number is 0.
        if (signal_number != 0) ::raise(signal_number);
        ::_exit(exit_code);
    }
    return qv::ChildHandle{pid};
}

TEST(ChildWait, WaitsAndDescribesHowTheChildEnded) {
    struct Case {
        int exit_code;
        int signal_number;
        std::string description;
    } cases[] = {
        {0, 0, "exit status: 0"},
        {3, 0, "exit status: 3"},
        {0, SIGKILL, "signal: 9 (Killed)"},
        {0, SIGTERM, "signal: 15 (Terminated)"},
    };
    for (const Case& c : cases) {
        qv::ChildHandle child = start_child(c.exit_code, c.signal_number);
        // A failed fork would return -1, which this check stops before anything waits on it.
        ASSERT_GT(child.pid, 0);
        auto status = qv::wait_child(child);
        ASSERT_TRUE(status) << status.error().display();
        EXPECT_EQ(qv::describe_exit_status(*status), c.description);
    }
    auto gone = qv::wait_child(qv::ChildHandle{::getpid()});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code(), ECHILD);
}

}  // namespace
