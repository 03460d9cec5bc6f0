/*
 * Starts and stops the processes desktop tests depend on: the program itself, X servers that
 * report their display number through a pipe, and shell commands run on detached threads.
 * ChildProcess owns a pid and, when destroyed, sends SIGTERM, polls up to two seconds, then sends
 * SIGKILL and reaps the child. Each start_* function returns one of these, or an empty one after
 * recording a test failure. start_xvfb and start_dummy_xorg both go through start_process, which
 * adds -displayfd and reads the number back. BackgroundCommand shares its status with its thread
 * through a shared State, so either side may finish first.
 */
#include "support/desktop/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/spawn_process.h"
#include "support/wait.h"

namespace qv::test {

using namespace std::chrono_literals;

// Moving the current pid into a local first lets that local's destructor stop the process this
// object owned before it takes over other's.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess gone(std::move(*this));
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    // A pid of zero or below means empty or already reaped; kill with such values would signal
    // whole process groups, so nothing is sent.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Polls with WNOHANG so a child that ignores SIGTERM holds up the destructor for at most two
    // seconds.
    const bool ended = wait_for([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 2s);
    if (!ended) {
        kill(pid_, SIGKILL);
        // The blocking waitpid after SIGKILL reaps the child so no zombie remains.
        waitpid(pid_, nullptr, 0);
    }
}

int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    int status = 0;
    // On timeout the pid is kept, leaving the process to the destructor.
    if (!wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return -1;
    // The child is reaped, so the pid is cleared and the destructor will not signal a number the
    // system may have reused.
    pid_ = -1;
    // A child ended by a signal also gives -1, the same as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProcess start_quorvelle(const std::vector<std::string>& args, const std::string& stderr_path,
                             const std::vector<std::string>& unset) {
    std::vector<std::string> full = {QV_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    // Descriptor 2 of the child goes to stderr_path, and the named variables are removed from its
    // environment.
    const pid_t pid = spawn_process(full, {.files = {{2, stderr_path}}, .unset = unset});
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << full[0];
        return {};
    }
    return ChildProcess(pid);
}

ChildProcess start_process(const std::vector<std::string>& args, std::string* display) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child except for the copy requested below.
    if (display != nullptr && pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::vector<std::string> full = args;
    SpawnOptions options = quiet_child();
    if (display != nullptr) {
        // The server writes its number to a descriptor it inherits, so the write end
        // must lose its close-on-exec flag in the child only.
        constexpr int server_fd = 5;
        options.copies.push_back({server_fd, fds[1]});
        full.push_back("-displayfd");
        full.push_back(std::to_string(server_fd));
    }
    const pid_t pid = spawn_process(full, options);
    // The parent drops its write end at once; otherwise the read below would never see end of file
    // when the server dies early.
    if (display != nullptr) close(fds[1]);
    if (pid < 0) {
        if (display != nullptr) close(fds[0]);
        ADD_FAILURE() << "cannot start " << full[0];
        return {};
    }
    ChildProcess child(pid);
    if (display != nullptr) {
        // The server writes its number once it accepts clients; a server that dies first
        // closes the pipe, so this read is bounded by the server's own life.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) ADD_FAILURE() << full[0] << " reported no display";
        *display = ":" + number;
    }
    return child;
}

ChildProcess start_xvfb(const std::vector<std::string>& extra_args, std::string& display) {
    // Screen 0 is 1280x720 at depth 24; -nolisten tcp leaves only local connections, and -noreset
    // keeps the server up when its last client leaves.
    std::vector<std::string> args = {"Xvfb", "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return start_process(args, &display);
}

namespace {

constexpr const char* dummy_xorg_conf = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 5120 2160
  EndSubSection
EndSection
)";

}  // namespace

ChildProcess start_dummy_xorg(const std::filesystem::path& folder, std::string& display) {
    std::filesystem::create_directories(folder / "conf.d");
    // The config is rewritten on every start, and the server is pointed at it and at this folder's
    // conf.d, with its log kept in the folder too.
    std::ofstream(folder / "xorg.conf") << dummy_xorg_conf;
    return start_process(
        {"Xorg", "-config", (folder / "xorg.conf").string(), "-configdir", (folder / "conf.d").string(), "-noreset",
         "-nolisten", "tcp", "-logfile", (folder / "xorg.log").string()},
        &display);
}

bool lay_out_two_dummy_monitors() {
    int status = -1;
    // The second xrandr runs only if the first succeeded, and status receives the shell's exit
    // code.
    run_capture(
        "xrandr --addmode DUMMY1 1280x1024 && xrandr --output DUMMY0 --mode 1920x1080 --pos 0x0 "
        "--output DUMMY1 --mode 1280x1024 --pos 1920x0 2>&1",
        &status);
    return status == 0;
}

// Signal 0 only tests for existence; EPERM means the process exists but may not be signalled.
// Nothing is reaped, so this works for processes that are not our children.
bool process_exists(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::string read_text_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

struct BackgroundCommand::State {
    std::atomic<bool> done{false};
    std::atomic<int> status{-1};
};

BackgroundCommand::BackgroundCommand(std::string command) : state_(std::make_shared<State>()) {
    // The thread holds its own copy of the shared_ptr, so State lives until both the thread and
    // this object are gone, whichever ends last.
    std::thread([state = state_, command = std::move(command)] {
        int status = -1;
        // Standard error is merged into the captured output.
        run_capture(command + " 2>&1", &status);
        // status is stored before done, and both are sequentially consistent atomics, so a reader
        // that sees done also sees the final status.
        state->status = status;
        state->done = true;
    }).detach();
}

BackgroundCommand::~BackgroundCommand() {
    // The thread holds its own reference; wait a while so no command outlives its test.
    wait_for([&] { return state_->done.load(); }, 5s);
}

bool BackgroundCommand::done() const { return state_->done; }
int BackgroundCommand::status() const { return state_->status; }

}  // namespace qv::test
