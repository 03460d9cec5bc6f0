// The resident's memory: its resident set (VmRSS) once the tray icon is up, after 100
// language changes (each a settings rewrite and a menu refresh) and after 100 more, which
// shows whether anything grows per refresh. Runs the real program on the session bus of
// scripts/test-env.sh, with a status-notifier-watcher and a host registered by this program.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "support/spawn_process.h"

namespace {

namespace fs = std::filesystem;

// The child's descriptor 1, its standard output, goes to /dev/null opened write-only; standard
// error is left alone.
pid_t start(const std::vector<std::string>& argv) {
    return qv::test::spawn_process(argv, {.files = {{1, "/dev/null", O_WRONLY}}});
}

void stop(pid_t pid) {
    // A pid of -1 marks a process that was never started, since both stops run unconditionally at
    // the end.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Reaps the child before its folder is removed.
    waitpid(pid, nullptr, 0);
}

long rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // From "VmRSS:   12345 kB", atol skips the spaces and stops at the unit, giving 12345; -1
        // when the process or the line is missing.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

template <class Done>
bool eventually(Done done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ResidentMemory(benchmark::State& state) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("no session bus: run under scripts/test-env.sh (make bench)");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("qv-bench-resident-" + std::to_string(getpid()));
    fs::create_directories(folder / "run");
    // Owner-only access, as XDG requires of a runtime directory.
    fs::permissions(folder / "run", fs::perms::owner_all);
    // Set before start() so the resident inherits them.
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LABWC_PID");
    // The program sits two directories above the benchmark executable's own.
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quorvelle").string();

    auto bus = sdbus::createSessionBusConnection("org.kde.StatusNotifierHost-bench");
    auto driver = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    auto owned = [&](const std::string& name) {
        bool has = false;
        driver->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(has);
        return has;
    };
    pid_t watcher = -1;
    // A watcher is started only when none owns the name, and only that one is stopped later.
    if (!owned("org.kde.StatusNotifierWatcher")) watcher = start({"status-notifier-watcher"});
    auto watcher_proxy = sdbus::createProxy(*bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher");
    // Retried because a freshly started watcher may not own its name yet; a failed call throws
    // sdbus::Error.
    const bool hosted = eventually([&] {
        try {
            watcher_proxy->callMethod("RegisterStatusNotifierHost")
                .onInterface("org.kde.StatusNotifierWatcher")
                .withArguments(std::string("org.kde.StatusNotifierHost-bench"));
            return true;
        } catch (const sdbus::Error&) {
            return false;
        }
    });

    // Without a host the resident stays -1, and the skip below reports it.
    const pid_t resident = hosted ? start({program}) : -1;
    // A resident with pid 4321 shows its icon as org.kde.StatusNotifierItem-4321-1.
    const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(resident) + "-1";
    if (resident <= 0 || !eventually([&] { return owned(item); })) {
        state.SkipWithError("the resident did not show its icon");
    } else {
        auto menu = sdbus::createProxy(*bus, item, "/MenuBar");
        auto selected = [&](std::int32_t id) {
            sdbus::Variant value;
            menu->callMethod("GetProperty")
                .onInterface("com.canonical.dbusmenu")
                .withArguments(id, std::string("toggle-state"))
                .storeResultsTo(value);
            return value.get<std::int32_t>() == 1;
        };
        // Options 6 (English) to 20 (Czech) of the language submenu, in turn.
        int change = 0;
        auto refreshes = [&](int count) {
            for (int i = 0; i < count; ++i, ++change) {
                // change runs across both calls, so ids cycle from 6 through 20: change 14 gives
                // 20 and change 15 gives 6 again.
                const std::int32_t id = 6 + change % 15;
                menu->callMethod("Event")
                    .onInterface("com.canonical.dbusmenu")
                    .withArguments(id, std::string("clicked"), sdbus::Variant(std::string()), std::uint32_t{0});
                // Waits for the toggle-state to show the option before the next click, so each
                // change lands before the next is sent.
                if (!eventually([&] { return selected(id); })) return false;
            }
            return true;
        };
        for (auto _ : state) {
            const long started = rss_kb(resident);
            const bool first = refreshes(100);
            const long after_100 = rss_kb(resident);
            const bool second = first && refreshes(100);
            const long after_200 = rss_kb(resident);
            if (!second) state.SkipWithError("a language change did not reach the menu");
            state.counters["rss_start_kB"] = static_cast<double>(started);
            state.counters["rss_after_100_kB"] = static_cast<double>(after_100);
            state.counters["rss_after_200_kB"] = static_cast<double>(after_200);
        }
    }
    // Run after the loop, including when it was skipped; stop() ignores a resident that never
    // started.
    stop(resident);
    stop(watcher);
    fs::remove_all(folder);
}

// One iteration, since the counters are memory readings over 200 changes, not times.
BENCHMARK(ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
