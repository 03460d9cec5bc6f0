#pragma once

// Helpers shared by the window-shell tests on X11 and Wayland: a handler made of
// functions, frame patterns, screen read-back and child servers.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include "linux/shell/shell.h"

#include <gtest/gtest.h>

#include "support/environment.h"

extern "C" char** environ;

namespace qv::test {

// A handler whose parts are set by the test; `deadline` ends a run that waits forever.
struct ScriptHandler : shell::Handler {
    std::function<void(shell::EventLoop&)> on_resumed;
    std::function<void(shell::EventLoop&, shell::WindowId, const shell::WindowEvent&)> on_event;
    std::function<void(shell::EventLoop&)> on_before_wait;
    shell::Clock::time_point deadline = shell::Clock::now() + std::chrono::seconds(20);
    bool timed_out = false;

    void resumed(shell::EventLoop& loop) override {
        if (on_resumed) on_resumed(loop);
    }
    void window_event(shell::EventLoop& loop, shell::WindowId id, const shell::WindowEvent& event) override {
        if (on_event) on_event(loop, id, event);
    }
    void before_wait(shell::EventLoop& loop) override {
        if (shell::Clock::now() > deadline) {
            timed_out = true;
            loop.exit();
            return;
        }
        if (on_before_wait) on_before_wait(loop);
    }
};

// One event a test waits for, described for the failure message.
struct Expectation {
    std::string what;
    std::function<bool(const shell::WindowEvent&)> match;
};

// The expectations that are not met by `events` in this order (other events may come
// in between).
inline std::vector<std::string> unmatched_in_order(const std::vector<shell::WindowEvent>& events,
                                                   const std::vector<Expectation>& expected) {
    std::vector<std::string> missing;
    std::size_t at = 0;
    for (const Expectation& e : expected) {
        std::size_t i = at;
        while (i < events.size() && !e.match(events[i])) ++i;
        if (i == events.size()) {
            missing.push_back(e.what);
        } else {
            at = i + 1;
        }
    }
    return missing;
}

inline Expectation key_press(std::string what, std::function<bool(const shell::KeyInput&)> match) {
    return {what, [match](const shell::WindowEvent& e) {
                const auto* key = std::get_if<shell::KeyInput>(&e);
                return key != nullptr && key->pressed && match(*key);
            }};
}
inline Expectation named_key_press(shell::NamedKey named) {
    return key_press("press of named key " + std::to_string(int(named)),
                     [named](const shell::KeyInput& k) { return k.logical.named == named; });
}
inline Expectation typed(std::string text, std::string logical) {
    return key_press("press typing \"" + text + "\" with logical key \"" + logical + "\"",
                     [text, logical](const shell::KeyInput& k) {
                         return k.text == text && k.logical.characters == logical && !k.logical.named;
                     });
}
inline Expectation modifiers_become(shell::Modifiers m) {
    return {"modifiers shift=" + std::to_string(m.shift) + " ctrl=" + std::to_string(m.ctrl),
            [m](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::ModifiersChanged>(&e);
                return c != nullptr && c->modifiers == m;
            }};
}
inline Expectation button(shell::PointerButton b, bool pressed) {
    return {"button " + std::to_string(int(b)) + (pressed ? " pressed" : " released"),
            [b, pressed](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::ButtonInput>(&e);
                return c != nullptr && c->button == b && c->pressed == pressed;
            }};
}
inline Expectation pointer_at(double x, double y) {
    return {"pointer at " + std::to_string(x) + "," + std::to_string(y), [x, y](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::PointerMoved>(&e);
                return c != nullptr && c->x == x && c->y == y;
            }};
}
inline Expectation wheel_lines(double dy) {
    return {"wheel by " + std::to_string(dy) + " lines", [dy](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::WheelInput>(&e);
                return c != nullptr && c->unit == shell::WheelUnit::Lines && c->dy == dy && c->dx == 0;
            }};
}

// A frame where neighbouring pixels differ in every channel, so any offset, scaling or
// channel swap shows.
std::vector<std::uint32_t> test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// Pixels of the X11 root window's rectangle as 0x00RRGGBB words (read with ImageMagick's import).
std::vector<std::uint32_t> read_x11_screen(int x, int y, std::uint32_t width, std::uint32_t height);

// The whole of a Wayland output at the given scale, with grim; width and height are set.
std::vector<std::uint32_t> read_wayland_output(const std::string& output, int scale, std::uint32_t& width,
                                               std::uint32_t& height);

// Positions (as x + y * width) where two frames differ, at most `limit` of them; frames
// of different sizes differ at position -1.
std::vector<std::size_t> differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                     std::size_t limit = 10);

// A process the test started; killed by its id when the object goes.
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

inline std::string read_text_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// A private Xvfb without window manager; `display` receives ":N".
ChildProcess start_xvfb(const std::vector<std::string>& extra_args, std::string& display);

// Starts `program` with `args`, its output discarded; with `display_fd`, the server's
// display number is read from a pipe passed as that argument's value ("-displayfd N").
ChildProcess start_process(const std::vector<std::string>& args, std::string* display = nullptr);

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

inline std::vector<std::uint32_t> test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<std::uint32_t> words(std::size_t{width} * height);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& w : words) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        w = state & 0xffffff;
    }
    return words;
}

inline std::vector<std::uint32_t> read_x11_screen(int x, int y, std::uint32_t width, std::uint32_t height) {
    const std::string command = "import -silent -window root -crop " + std::to_string(width) + "x" +
                                std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 rgb:-";
    int status = -1;
    std::string raw = run_capture(command, &status);
    std::vector<std::uint32_t> words;
    if (status != 0 || raw.size() != std::size_t{width} * height * 3) {
        ADD_FAILURE() << command << " gave status " << status << " and " << raw.size() << " bytes";
        return words;
    }
    words.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(raw[k])); };
        words[i] = byte(i * 3) << 16 | byte(i * 3 + 1) << 8 | byte(i * 3 + 2);
    }
    return words;
}

inline std::vector<std::uint32_t> read_wayland_output(const std::string& output, int scale, std::uint32_t& width,
                                                      std::uint32_t& height) {
    const std::string command = "grim -t ppm -o " + output + " -s " + std::to_string(scale) + " -";
    int status = -1;
    std::string raw = run_capture(command, &status);
    std::vector<std::uint32_t> words;
    width = height = 0;
    // Binary PPM: "P6\n<w> <h>\n255\n" then RGB triples.
    unsigned w = 0, h = 0, max = 0;
    int header = 0;
    if (status != 0 || std::sscanf(raw.c_str(), "P6 %u %u %u%n", &w, &h, &max, &header) != 3 || max != 255) {
        ADD_FAILURE() << command << " gave status " << status << " and no PPM image";
        return words;
    }
    std::size_t offset = static_cast<std::size_t>(header) + 1;
    if (raw.size() != offset + std::size_t{w} * h * 3) {
        ADD_FAILURE() << command << " gave " << raw.size() << " bytes for " << w << "x" << h;
        return words;
    }
    width = w;
    height = h;
    words.resize(std::size_t{w} * h);
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto byte = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(raw[offset + k]));
        };
        words[i] = byte(i * 3) << 16 | byte(i * 3 + 1) << 8 | byte(i * 3 + 2);
    }
    return words;
}

inline std::vector<std::size_t> differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                                            std::size_t limit) {
    std::vector<std::size_t> out;
    if (a.size() != b.size()) return {std::size_t(-1)};
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && out.size() < limit; ++i) {
        if ((a[i] & 0xffffff) != (b[i] & 0xffffff)) out.push_back(i);
    }
    return out;
}

inline ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess gone(std::move(*this));
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

inline ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(20000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

inline int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        usleep(10'000);
    }
    return -1;
}

inline ChildProcess start_quorvelle(const std::vector<std::string>& args, const std::string& stderr_path,
                                    const std::vector<std::string>& unset) {
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        bool drop = false;
        for (const std::string& name : unset) drop = drop || entry.starts_with(name + "=");
        if (!drop) env.push_back(*e);
    }
    env.push_back(nullptr);
    std::vector<std::string> full = {QV_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, full[0].c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << full[0];
        return {};
    }
    return ChildProcess(pid);
}

inline ChildProcess start_process(const std::vector<std::string>& args, std::string* display) {
    int fds[2] = {-1, -1};
    if (display != nullptr && pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::vector<std::string> full = args;
    if (display != nullptr) {
        full.push_back("-displayfd");
        full.push_back(std::to_string(fds[1]));
    }
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (display != nullptr) posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, full[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (display != nullptr) close(fds[1]);
    if (rc != 0) {
        if (display != nullptr) close(fds[0]);
        ADD_FAILURE() << "cannot start " << full[0];
        return {};
    }
    ChildProcess child(pid);
    if (display != nullptr) {
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) ADD_FAILURE() << full[0] << " reported no display";
        *display = ":" + number;
    }
    return child;
}

inline ChildProcess start_xvfb(const std::vector<std::string>& extra_args, std::string& display) {
    std::vector<std::string> args = {"Xvfb", "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return start_process(args, &display);
}

struct BackgroundCommand::State {
    std::atomic<bool> done{false};
    std::atomic<int> status{-1};
};

inline BackgroundCommand::BackgroundCommand(std::string command) : state_(std::make_shared<State>()) {
    std::thread([state = state_, command = std::move(command)] {
        int status = -1;
        run_capture(command + " 2>&1", &status);
        state->status = status;
        state->done = true;
    }).detach();
}

inline BackgroundCommand::~BackgroundCommand() {
    // The thread holds its own reference; wait a little so no command outlives its test.
    for (int i = 0; i < 500 && !state_->done; ++i) usleep(10000);
}

inline bool BackgroundCommand::done() const { return state_->done; }
inline int BackgroundCommand::status() const { return state_->status; }

}  // namespace qv::test
