/*
 * Tests press_task_button against live compositors. Two tests use a test window the pointer has
 * entered, which records the button events it gets, and they press once with settling and once
 * without, or twice through a handed-over socket. One test gives it no display or a bad
 * WAYLAND_SOCKET. The last starts a headless weston that lacks the needed globals. Each
 * environment change goes through ScopedEnv, which sets or unsets a variable for its scope.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/wayland/button_window.h"
#include "linux/clipboard/clipboard_test_support.h"
#include "linux/virtual_pointer/task_button.h"
#include "support/environment.h"
#include "support/spawn_process.h"

namespace qv {
namespace {

using test::ButtonEvent;
using test::ButtonWindow;
using test::TempFolder;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(TaskButton, WindowUnderThePointerReceivesOnePressAndRelease) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    ButtonWindow window;
    ASSERT_TRUE(window.ready()) << "the compositor lacks a global the test window needs";
    ASSERT_TRUE(window.bring_pointer_in()) << "the pointer never entered the test window";

    // The whole sequence is compared, so a missing, extra or reordered event fails the round.
    const std::vector<ButtonEvent> expected = {{0x117, WL_POINTER_BUTTON_STATE_PRESSED},
                                               {0x117, WL_POINTER_BUTTON_STATE_RELEASED}};
    for (bool settle : {false, true}) {
        SCOPED_TRACE(settle ? "settled" : "at once");
        // Cleared each round so that events from the first press cannot satisfy the second round's
        // checks.
        window.buttons.clear();
        Status pressed = press_task_button(settle);
        ASSERT_TRUE(pressed) << pressed.error().display();
        EXPECT_TRUE(window.dispatch_until([&] { return window.buttons.size() >= 2; }));
        EXPECT_EQ(window.buttons, expected);
    }
}

// A socket handed over in WAYLAND_SOCKET serves one connection, which closes it; later
// presses go by WAYLAND_DISPLAY instead of reusing a number that may name another file.
TEST(TaskButton, HandedOverSocketServesOnce) {
    const std::string display = test::required_env("WAYLAND_DISPLAY");
    ASSERT_FALSE(display.empty());
    test::ButtonWindow window;
    ASSERT_TRUE(window.ready()) << "the compositor lacks a global the test window needs";
    ASSERT_TRUE(window.bring_pointer_in()) << "the pointer never entered the test window";

    const int connected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no terminating zero, so the zero-initialised address supplies it; this assertion
    // keeps room for that zero.
    ASSERT_LT(display.size(), sizeof address.sun_path);
    display.copy(address.sun_path, display.size());
    ASSERT_EQ(::connect(connected, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A number no earlier run in this process handed over: a number seen before counts as
    // used up.
    static int lowest = 700;
    // F_DUPFD_CLOEXEC takes the lowest free descriptor at or above `lowest`, so the first run gets
    // at least 700, a second at least 701.
    const int fd = ::fcntl(connected, F_DUPFD_CLOEXEC, lowest++);
    ::close(connected);
    ASSERT_GE(fd, 0);
    test::ScopedEnv socket("WAYLAND_SOCKET", std::to_string(fd));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.buttons.clear();
        Status pressed = press_task_button(false);
        ASSERT_TRUE(pressed) << pressed.error().display();
        EXPECT_TRUE(window.dispatch_until([&] { return window.buttons.size() >= 2; }));
        EXPECT_EQ(window.buttons.size(), 2u);
        // F_GETFD fails on a closed descriptor. It is checked after both rounds, so the second
        // press must have reached the window without the socket.
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the handed-over socket stays open";
    }
}

TEST(TaskButton, NeedsADisplay) {
    TempFolder empty{"qv-task-button"};
    // std::nullopt unsets the variable, and the empty runtime folder holds no socket that a
    // default name could find.
    test::ScopedEnv display("WAYLAND_DISPLAY", std::nullopt);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", empty.path().string());
    {
        test::ScopedEnv socket("WAYLAND_SOCKET", std::nullopt);
        EXPECT_EQ(press_task_button(false).error().display(), "Could not find wayland compositor");
        // An absolute path to a file that does not exist in the empty folder must fail the same
        // way as no display at all.
        test::ScopedEnv absolute("WAYLAND_DISPLAY", (empty.path() / "wayland-9").string());
        EXPECT_EQ(press_task_button(true).error().display(), "Could not find wayland compositor");
    }
    // Each value, whether empty, non-numeric, numeric with trailing text, negative or large, must
    // draw the same error.
    for (const char* garbage : {"", "x", "3x", "-1", "999999"}) {
        test::ScopedEnv socket("WAYLAND_SOCKET", garbage);
        EXPECT_EQ(press_task_button(false).error().display(), "WAYLAND_SOCKET was set but contained garbage")
            << garbage;
    }
}

// weston's headless backend announces no seat and no virtual-pointer protocol: the press
// must fail cleanly after the first round trip. Started here, as nobody (weston refuses
// root), in a runtime folder of its own, and stopped by its process id.
TEST(TaskButton, FailsWithoutTheVirtualPointerGlobal) {
    TempFolder runtime{"qv-task-button"};
    // The runtime folder must belong to the account that setpriv switches to below, or weston
    // could not create its socket there.
    ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
    ::chmod(runtime.path().c_str(), 0700);
    const std::string socket = (runtime.path() / "wayland-weston").string();

    // Nothing of this process's environment: only what weston needs.
    const pid_t pid =
        test::spawn_process({"env", "-i", "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""),
                             "HOME=" + runtime.path().string(), "XDG_RUNTIME_DIR=" + runtime.path().string(), "setpriv",
                             "--reuid=65534", "--regid=65534", "--clear-groups", "weston",
                             "--backend=headless-backend.so", "--socket=wayland-weston", "--idle-time=0"},
                            test::quiet_child());
    ASSERT_GT(pid, 0) << "cannot start weston";
    // The destructor stops and reaps weston on every way out of the test, including a failed
    // assertion, unless it has already been reaped.
    struct Stop {
        pid_t pid;
        bool ended = false;
        ~Stop() {
            if (ended) return;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{pid};

    // The socket file appears before weston listens on it: wait until it takes a connection.
    const auto accepts = [&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most sizeof sun_path - 1 bytes are copied, so the zeroed last byte ends the path.
        socket.copy(address.sun_path, sizeof address.sun_path - 1);
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return connected;
    };
    const auto deadline = Clock::now() + 20s;
    while (!accepts()) {
        ASSERT_LT(Clock::now(), deadline) << "weston never listened on " << socket;
        // With WNOHANG, waitpid returns 0 while weston runs. Any other result means it ended or
        // cannot be waited for, and the destructor then skips the kill.
        stop.ended = ::waitpid(pid, nullptr, WNOHANG) != 0;
        ASSERT_FALSE(stop.ended) << "weston ended before listening (is it installed?)";
        ::poll(nullptr, 0, 20);
    }
    test::ScopedEnv display("WAYLAND_DISPLAY", socket);
    // Without WAYLAND_SOCKET the press connects by WAYLAND_DISPLAY, which now names weston's
    // socket.
    test::ScopedEnv no_socket("WAYLAND_SOCKET", std::nullopt);
    Status pressed = press_task_button(true);
    ASSERT_FALSE(pressed);
    EXPECT_EQ(pressed.error().display(), "the requested global was not found in the registry");
}

}  // namespace
}  // namespace qv
