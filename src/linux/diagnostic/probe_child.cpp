/*
 * Runs child processes for the diagnostic checks under a hard deadline. start_child builds the
 * argument vector and descriptor actions and spawns the child. run_captured_child connects both
 * output streams to pipes and drains them with poll until both close or the deadline passes.
 * wait_bounded then reaps the child, killing it first if it has outlived the deadline. Each
 * descriptor is held by Fd, so it closes on every return path; run_document_probe launches this
 * same executable on a document in probe mode.
 */
#include "linux/diagnostic/probe_child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

#include "linux/launcher/spawn.h"
#include "linux/launcher/spawn_child.h"

extern "C" char** environ;

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, -1 when empty. A move transfers it and empties the source, and reset or
// destruction closes it once.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd = std::exchange(other.fd, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Milliseconds left for poll: 0 once the deadline has passed, and at most 60000, so the count
// always fits an int.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 60'000));
}

// Starts the child; `out` and `err` (when given) become its standard output and error and
// the null device its standard input.
Result<pid_t> start_child(const std::string& executable, const std::vector<std::string>& args, int out, int err,
                          bool null_input) {
    // argv[0] is the executable as given, followed by the arguments; `owned` must outlive the
    // spawn because argv points into its strings.
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(executable);
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    ChildSetup setup;
    setup.descriptors = [&](posix_spawn_file_actions_t& actions) {
        // With /dev/null read-only on descriptor 0, a child that reads input sees end of file at
        // once instead of waiting on the caller's terminal.
        if (null_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The pipe ends are O_CLOEXEC, so only these duplicates on 1 and 2 survive into the child.
        if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
        if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
    };
    // A bare name is looked up on PATH; a path is used as it is.
    setup.search_path = true;
    pid_t pid = -1;
    const int rc = spawn_child(pid, executable.c_str(), argv.data(), environ, setup);
    // rc is taken as the system error code itself.
    if (rc != 0) return std::unexpected(Error::system(rc, "cannot start " + executable));
    return pid;
}

// Waits for the child until the deadline; past it the child is killed and reaped.
Result<int> wait_bounded(pid_t pid, const std::string& executable, Clock::time_point deadline,
                         std::chrono::milliseconds timeout) {
    // pidfd_open lets poll wake as soon as the child exits; if it fails (fd -1), the loop falls
    // back to sleeping 10 ms between checks.
    Fd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        int status = 0;
        // Checking with WNOHANG first reaps a child that has already exited without any wait;
        // EINTR only retries.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return std::unexpected(Error::from_errno("cannot wait for " + executable));
        if (Clock::now() >= deadline) break;
        if (pidfd.fd >= 0) {
            pollfd p{pidfd.fd, POLLIN, 0};
            ::poll(&p, 1, remaining_ms(deadline));
        } else {
            ::usleep(10'000);
        }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The timeout is reported in whole seconds: 60000 ms reads as 60 s.
    return fail(executable + " did not finish within " + std::to_string(timeout.count() / 1000) + " s and was stopped");
}

}  // namespace

// Only a normal exit with code 0 counts; death by a signal or any non-zero code does not.
bool exited_cleanly(int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

Result<ProbeOutput> run_captured_child(const std::string& executable, const std::vector<std::string>& args,
                                       std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::array<int, 2> out_pipe{}, err_pipe{};
    // O_CLOEXEC keeps both ends of each pipe out of the child except through the explicit dup2.
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(Error::from_errno("cannot make a pipe"));
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(Error::from_errno("cannot make a pipe"));
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    Result<pid_t> pid = start_child(executable, args, out_write.fd, err_write.fd, true);
    if (!pid) return std::unexpected(std::move(pid.error()));
    // The parent's write ends close right after the spawn, so the read ends reach end of file when
    // the child closes its copies; otherwise reading would run on to the deadline.
    out_write.reset();
    err_write.reset();

    ProbeOutput output;
    // Both pipes are drained together: a child blocked on a full error pipe would never
    // finish its output.
    std::array<Fd*, 2> readers{&out_read, &err_read};
    std::array<std::string*, 2> sinks{&output.out, &output.err};
    // Stops when both streams reach end of file or the deadline passes; anything written after the
    // deadline is dropped, and wait_bounded then kills the child.
    while ((out_read.fd >= 0 || err_read.fd >= 0) && Clock::now() < deadline) {
        std::array<pollfd, 2> polls{};
        // A retired reader has fd -1, which poll skips.
        for (std::size_t i = 0; i < 2; ++i) polls[i] = {readers[i]->fd, POLLIN, 0};
        int ready = ::poll(polls.data(), polls.size(), remaining_ms(deadline));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < 2; ++i) {
            if (readers[i]->fd < 0 || polls[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(readers[i]->fd, buffer, sizeof buffer);
            // A return of 0 is end of file; a read error other than EINTR or EAGAIN also retires
            // that stream.
            if (n > 0)
                sinks[i]->append(buffer, std::size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                readers[i]->reset();
        }
    }
    // The same deadline as the reading, so the timeout bounds the whole run, not each phase
    // separately.
    Result<int> status = wait_bounded(*pid, executable, deadline, timeout);
    if (!status) return std::unexpected(std::move(status.error()));
    output.status = *status;
    return output;
}

Result<int> run_inherited_child(const std::string& executable, const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    Result<pid_t> pid = start_child(executable, args, -1, -1, false);
    if (!pid) return std::unexpected(std::move(pid.error()));
    return wait_bounded(*pid, executable, deadline, timeout);
}

Result<std::vector<std::string>> document_probe_arguments(const std::filesystem::path& document) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(document, ec);
    if (ec) return std::unexpected(Error::system(ec.value(), document.string()));
    // The document comes first and the probe flag after it.
    return std::vector<std::string>{absolute.string(), "--linux-document-probe"};
}

Result<ProbeOutput> run_document_probe(const std::filesystem::path& document) {
    Result<std::string> executable = own_executable_path();
    if (!executable) return std::unexpected(std::move(executable.error()));
    Result<std::vector<std::string>> args = document_probe_arguments(document);
    if (!args) return std::unexpected(std::move(args.error()));
    return run_captured_child(*executable, *args);
}

bool probe_reports_window(const ProbeOutput& output) {
    // Both conditions are required: a clean exit and the window placement line on standard output.
    return exited_cleanly(output.status) && output.out.find("placement: window") != std::string::npos;
}

}  // namespace qv
