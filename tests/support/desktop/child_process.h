#pragma once

#include <filesystem>

// Processes a desktop test starts: servers of its own, the program's roles, and shell
// commands that run while the test's event loop keeps turning.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

// A process the test started; stopped by its id when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(int pid) : pid_(pid) {}
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();
    int pid() const { return pid_; }
    // Waits up to `limit` for the process to end; its exit status, or -1 when it did not
    // end (it is then left to the destructor) or ended by a signal.
    int wait_exit(std::chrono::milliseconds limit);

private:
    int pid_ = -1;
};

// Runs the program's own executable with `args`; its standard error goes to `stderr_path`.
// The environment is this process's without the variables named in `unset`.
ChildProcess start_quorvelle(const std::vector<std::string>& args, const std::string& stderr_path,
                             const std::vector<std::string>& unset = {});

// Starts `args[0]` from PATH with its output discarded. With `display`, the server is
// given "-displayfd N" and `display` receives ":N" once it accepts clients.
ChildProcess start_process(const std::vector<std::string>& args, std::string* display = nullptr);

// A private Xvfb without window manager; `display` receives ":N".
ChildProcess start_xvfb(const std::vector<std::string>& extra_args, std::string& display);

// Xorg with the dummy video driver, configured in `folder` (created), for several X11
// monitors: one screen of up to 5120 x 2160 whose outputs xrandr then lays out.
ChildProcess start_dummy_xorg(const std::filesystem::path& folder, std::string& display);

// Lays out the dummy server named by DISPLAY as two monitors of different sizes: 1920x1080
// at 0,0 and 1280x1024 right of it. False when xrandr refused.
bool lay_out_two_dummy_monitors();

// Whether a process that is not our child still exists.
bool process_exists(int pid);

std::string read_text_file(const std::string& path);

// Runs a command (through the shell, test code only) on a thread of its own, so the
// event loop keeps running meanwhile.
class BackgroundCommand {
public:
    explicit BackgroundCommand(std::string command);
    ~BackgroundCommand();
    bool done() const;
    int status() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv::test
