#include "linux/clipboard/clipboard_writer.h"

#include "linux/launcher/spawn_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "linux/clipboard/clipboard_payload.h"
#include "linux/files/own_executable.h"

extern char** environ;

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::from_errno("pipe"));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Moves a descriptor above the ones the child's standard streams and report land on,
// so that no dup2 of the spawn overwrites another end before it is used.
Result<Fd> above_standard_fds(Fd fd) {
    if (fd.get() > clipboard_report_fd) return fd;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, clipboard_report_fd + 1);
    if (moved < 0) return fail(Error::from_errno("fcntl"));
    return Fd(moved);
}

// Released helpers, reaped once they have ended.
std::mutex released_mutex;
std::vector<pid_t> released_helpers;

void reap_released_helpers() {
    std::lock_guard lock(released_mutex);
    std::erase_if(released_helpers, [](pid_t pid) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

// SIGPIPE held back while writing to a helper that may already have ended, so a dead
// reader is an EPIPE error here whatever the process's SIGPIPE disposition.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        already_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
    }
    ~SigpipeHeld() {
        if (raised_ && !already_pending_) {
            // Consume the SIGPIPE our write raised before unblocking.
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    void note_raised() { raised_ = true; }

private:
    sigset_t previous_;
    bool already_pending_ = false;
    bool raised_ = false;
};

// Writes every byte before `deadline`; the descriptor is non-blocking so a helper that
// stopped reading cannot hold the caller for ever.
Status write_all(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    SigpipeHeld held;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                pollfd p{fd, POLLOUT, 0};
                if (left.count() <= 0 || (::poll(&p, 1, static_cast<int>(left.count())) == 0))
                    return fail("the clipboard helper did not read its input in time");
                continue;
            }
            if (errno == EPIPE) held.note_raised();
            return fail(Error::from_errno("writing the clipboard payload"));
        }
        if (n == 0) return fail("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

struct Spawned {
    pid_t pid;
    Fd input;   // the helper's standard input
    Fd report;  // what the helper says about the clipboard
};

Result<Spawned> spawn_helper(const std::string& executable) {
    auto input = make_pipe();
    if (!input) return fail(input.error());
    auto report = make_pipe();
    if (!report) return fail(report.error());
    auto child_input = above_standard_fds(std::move(input->read));
    if (!child_input) return fail(child_input.error());
    auto child_report = above_standard_fds(std::move(report->write));
    if (!child_report) return fail(child_report.error());

    ChildSetup setup;
    setup.descriptors = [&](posix_spawn_file_actions_t& actions) {
        posix_spawn_file_actions_adddup2(&actions, child_input->get(), STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, child_report->get(), clipboard_report_fd);
    };
    // The helper may outlive us by days: a descriptor that slipped through without
    // close-on-exec (a lock file, a pipe another child waits on) must not live that long.
    setup.keep_below = clipboard_report_fd + 1;
    // Its own session: the clipboard outlives the copying process, and a closed
    // terminal that started that process must not end it.
    setup.new_session = true;

    const std::string report_variable = fmt::format("{}={}", clipboard_report_fd_variable, clipboard_report_fd);
    std::vector<char*> environment;
    const std::string prefix = std::string(clipboard_report_fd_variable) + "=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(report_variable.c_str()));
    environment.push_back(nullptr);

    std::string flag = "--serve-clipboard";
    std::string program = executable;
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = -1;
    const int code = spawn_child(pid, executable.c_str(), argv, environment.data(), setup);
    if (code != 0) return fail(Error::system(code, "starting the clipboard helper"));
    return Spawned{pid, std::move(input->write), std::move(report->read)};
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Reads the helper's report: '+' once it owns the clipboard, or '-' and its error text.
Status await_ownership(Spawned& helper, Clock::time_point deadline) {
    std::string said;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{helper.report.get(), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0) {
            if (errno == EINTR) continue;
            Error error = Error::from_errno("waiting for the clipboard helper");
            kill_and_reap(helper.pid);
            return fail(error);
        }
        if (ready == 0) {
            kill_and_reap(helper.pid);
            return fail("the clipboard helper did not take the clipboard in time");
        }
        char buffer[512];
        const ssize_t n = ::read(helper.report.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            Error error = Error::from_errno("reading the clipboard helper's report");
            kill_and_reap(helper.pid);
            return fail(error);
        }
        if (n > 0 && said.empty() && buffer[0] == '+') return {};
        if (n > 0) {
            if (said.size() < 4096) said.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // The helper closed its end: it has ended or is ending, without the clipboard.
        while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (said.size() > 1 && said[0] == '-') return fail(said.substr(1));
        return fail("the clipboard helper ended without taking the clipboard");
    }
}

}  // namespace

void release_clipboard_helper(ClipboardHelper helper) {
    if (helper.pid <= 0) return;
    std::lock_guard lock(released_mutex);
    released_helpers.push_back(helper.pid);
}

Result<ClipboardHelper> serve_clipboard(std::span<const std::uint8_t> payload, const HelperLaunch& launch) {
    reap_released_helpers();
    const auto deadline = Clock::now() + launch.ownership_timeout;
    // Started by its file's name rather than through /proc/self/exe, the helper shows up as
    // "quorvelle" in process lists.
    auto executable = launch.executable.empty() ? own_executable_path() : Result<std::string>(launch.executable);
    if (!executable) return fail(executable.error());
    auto helper = spawn_helper(*executable);
    if (!helper) return fail(helper.error());
    const int flags = ::fcntl(helper->input.get(), F_GETFL);
    if (flags >= 0) ::fcntl(helper->input.get(), F_SETFL, flags | O_NONBLOCK);
    if (Status written = write_all(helper->input.get(), payload, deadline); !written) {
        // The helper sees a short payload and fails by itself; collect it later.
        helper->input.reset();
        release_clipboard_helper(ClipboardHelper{helper->pid});
        return fail(written.error());
    }
    helper->input.reset();  // the end of input ends the payload
    if (Status owned = await_ownership(*helper, deadline); !owned) return fail(owned.error());
    return ClipboardHelper{helper->pid};
}

Result<ClipboardHelper> copy_image_to_clipboard(const BgraImage& image, const HelperLaunch& launch) {
    auto payload = build_image_payload(image);
    if (!payload) return fail(payload.error());
    return serve_clipboard(*payload, launch);
}

Result<ClipboardHelper> copy_text_to_clipboard(std::string_view text, const HelperLaunch& launch) {
    auto payload = build_text_payload(text);
    if (!payload) return fail(payload.error());
    return serve_clipboard(*payload, launch);
}

}  // namespace qv
