#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include "support/environment.h"
#include "support/spawn_process.h"
#include "support/wait.h"

namespace qv::test {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A process this test started, stopped by its id when the test ends.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const std::filesystem::path& output = "/dev/null")
        : pid_(spawn_process(argv, {.files = {{1, output, O_WRONLY | O_CREAT | O_APPEND}, {0, "/dev/null", O_RDONLY}},
                                    .copies = {{2, 1}}})) {}
    Process(Process&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), exited_(other.exited_), status_(other.status_) {}
    Process& operator=(Process&& other) noexcept {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        exited_ = other.exited_;
        status_ = other.status_;
        return *this;
    }
    ~Process() { stop(); }

    int pid() const { return pid_; }
    bool running() {
        if (pid_ < 0) return false;
        if (exited_) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
            return false;
        }
        return true;
    }
    // The exit status once it has ended within `limit`, -1 otherwise (or on a signal).
    int wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        if (!wait_for([this] { return !running(); }, limit)) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    void signal(int number) {
        if (running()) ::kill(pid_, number);
    }
    void stop() {
        if (pid_ < 0) return;
        if (running()) {
            ::kill(pid_, SIGTERM);
            if (!wait_for([this] { return !running(); }, std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        pid_ = -1;
        exited_ = false;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

inline bool name_has_owner(const std::string& name) {
    int status = 0;
    std::string out = run_capture(
        "gdbus call --session --dest org.freedesktop.DBus --object-path / --method "
        "org.freedesktop.DBus.NameHasOwner " +
            name + " 2>&1",
        &status);
    return status == 0 && out.find("true") != std::string::npos;
}

// A notification area without a picture: a connection that owns a host name and tells the
// watcher about it, as a panel does.
class FakeHost {
public:
    FakeHost() {
        name_ = "org.kde.StatusNotifierHost-" + std::to_string(getpid()) + "-test";
        connection_ = sdbus::createSessionBusConnection(name_);
        connection_->enterEventLoopAsync();
    }
    bool register_with_watcher() {
        try {
            auto watcher = sdbus::createProxy(*connection_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher");
            watcher->callMethod("RegisterStatusNotifierHost")
                .onInterface("org.kde.StatusNotifierWatcher")
                .withArguments(name_);
            return true;
        } catch (const sdbus::Error&) {
            return false;
        }
    }
    ~FakeHost() { connection_->leaveEventLoop(); }

private:
    std::string name_;
    std::unique_ptr<sdbus::IConnection> connection_;
};

// A process whose parent is a given one, as /proc shows it.
struct ChildEntry {
    char state;                // 'Z' for one that has ended and was never reaped
    std::string command_line;  // arguments joined by spaces
};

inline std::vector<ChildEntry> children_of(pid_t parent) {
    std::vector<ChildEntry> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = read_text(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 > stat.size()) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) continue;
        std::string command_line = read_text(entry.path() / "cmdline");
        for (char& c : command_line) {
            if (c == '\0') c = ' ';
        }
        found.push_back({state, command_line});
    }
    return found;
}

// One entry of a dbusmenu layout: its id, its properties and its children.
using MenuLayout = sdbus::Struct<std::int32_t, std::map<std::string, sdbus::Variant>, std::vector<sdbus::Variant>>;

// The whole menu of the item that owns `item` on the session bus, read with GetLayout.
inline MenuLayout menu_layout(const std::string& item) {
    auto connection = sdbus::createSessionBusConnection();
    auto menu = sdbus::createProxy(*connection, item, "/MenuBar");
    std::uint32_t revision = 0;
    MenuLayout root;
    menu->callMethod("GetLayout")
        .onInterface("com.canonical.dbusmenu")
        .withArguments(std::int32_t{0}, std::int32_t{-1}, std::vector<std::string>{})
        .storeResultsTo(revision, root);
    return root;
}

// The items the watcher lists, as gdbus prints them.
inline std::string registered_items() {
    return run_capture(
        "gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher --method "
        "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>&1");
}

}  // namespace qv::test
