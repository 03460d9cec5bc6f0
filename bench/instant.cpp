// The instant screenshot from process start to exit, with the PNG on disk, beside scrot
// doing the same job in the same run. Each size gets a private Xvfb whose root shows a
// realistic desktop (make_desktop.sh: text, gradients, photo-like areas). The "cpus:2"
// runs pin the measured processes to two processors, as on small machines.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/spawn_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and returns everything it printed, with trailing newlines cut
// so a number or path can be used directly; if the pipe cannot be opened the result is empty.
std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct Desktop {
    std::string display;
    qv::test::TempFolder folder{"bench_instant"};
};

// One painted Xvfb per size, stopped when the program ends.
struct Desktops {
    // Keyed by height alone; the registered sizes, 1080 and 2160, differ in height.
    std::map<int, Desktop> by_height;
    std::vector<pid_t> servers;
    // Every server started is sent SIGTERM when the static instance is destroyed at program end.
    ~Desktops() {
        for (pid_t pid : servers) ::kill(pid, SIGTERM);
    }
};

const Desktop* desktop_of(int width, int height) {
    // Static, so each size's Xvfb is started once and shared by both tools and both processor
    // counts.
    static Desktops desktops;
    if (auto found = desktops.by_height.find(height); found != desktops.by_height.end()) return &found->second;
    Desktop desktop;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string number_file = (desktop.folder / "display").string();
    // Xvfb writes its chosen display number to descriptor 5, which goes into number_file; the
    // trailing `echo $!` prints the background server's pid, which is what stoi reads.
    const pid_t pid = std::stoi(shell_output("Xvfb -displayfd 5 -screen 0 " + screen + " -nolisten tcp -noreset 5>" +
                                             number_file + " >/dev/null 2>&1 & echo $!"));
    desktops.servers.push_back(pid);
    // Polls up to 400 times at 50 ms, about 20 s, until the number file holds a line.
    for (int tries = 0; tries < 400 && desktop.display.empty(); ++tries) {
        const std::string number = shell_output("head -n1 " + number_file);
        if (!number.empty())
            desktop.display = ":" + number;
        else
            usleep(50'000);
    }
    // A null result makes the caller skip with an error; the server's pid is already in servers,
    // so it is still stopped at exit.
    if (desktop.display.empty()) return nullptr;
    const std::string picture = (desktop.folder / "desktop.png").string();
    shell_output(std::string("DESKTOP_SCRATCH=") + desktop.folder.path().string() + " bash " + QV_BENCH_DIR +
                 "/make_desktop.sh " + std::to_string(width) + " " + std::to_string(height) + " " + picture +
                 " >/dev/null 2>&1");
    if (!fs::exists(picture)) return nullptr;
    // display exits with 1 once the root shows the picture.
    shell_output("DISPLAY=" + desktop.display + " display -window root " + picture + " >/dev/null 2>&1");
    // The measured tools write their screenshots under this fake home, and each iteration empties
    // it again.
    fs::create_directories(desktop.folder / "home" / "Desktop");
    // std::map does not move its nodes, so the returned pointer stays valid for later calls.
    return &desktops.by_height.emplace(height, std::move(desktop)).first->second;
}

// Runs argv to its end and returns the seconds it took, or a negative value on failure.
double run_timed(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const auto start = std::chrono::steady_clock::now();
    // Timing starts before the spawn, so the result covers process creation through exit, not just
    // the capture.
    const pid_t pid = qv::test::spawn_process(args, {.environment = env});
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const auto end = std::chrono::steady_clock::now();
    // A death by signal or a nonzero exit counts as failure and makes the benchmark skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}

enum class Tool { Quorvelle, Scrot };

void BM_InstantScreenshot(benchmark::State& state, Tool tool) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int cpus = static_cast<int>(state.range(2));
    const Desktop* desktop = desktop_of(width, height);
    if (!desktop) {
        state.SkipWithError("cannot start a painted Xvfb");
        return;
    }
    cpu_set_t saved;
    sched_getaffinity(0, sizeof saved, &saved);
    // cpus 0 leaves the affinity alone; otherwise the first `cpus` allowed processors are kept,
    // and spawned children inherit that mask.
    if (cpus > 0) {
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
            if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &pinned), ++taken;
        sched_setaffinity(0, sizeof pinned, &pinned);
    }
    const fs::path home = desktop->folder / "home";
    const fs::path out = home / "Desktop";
    // The child gets only these variables; HOME and XDG_CONFIG_HOME point into the private folder,
    // so settings and output stay there.
    const std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""),
                                          "DISPLAY=" + desktop->display, "HOME=" + home.string(),
                                          "XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_SESSION_TYPE=x11"};
    const std::vector<std::string> args = tool == Tool::Quorvelle
                                              ? std::vector<std::string>{QV_BINARY, "--instant"}
                                              : std::vector<std::string>{"scrot", "-o", (out / "scrot.png").string()};
    for (auto _ : state) {
        const double seconds = run_timed(args, env);
        if (seconds < 0) {
            state.SkipWithError("the screenshot failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        // Emptying the output folder between iterations means each run writes into an empty
        // folder.
        for (const auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
        state.ResumeTiming();
    }
    // Restores the saved mask so later benchmarks in this process use all processors again.
    sched_setaffinity(0, sizeof saved, &saved);
}

// Every size on all processors and on two, each run a whole process, medians reported.
void runs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "cpus"});
    // Four argument sets per tool: 1080p and 4K, each unpinned (0) and on two processors.
    for (int cpus : {0, 2}) {
        b->Args({1920, 1080, cpus});
        b->Args({3840, 2160, cpus});
    }
    // Manual time means only run_timed's seconds are reported; 5 repetitions of 5 iterations give
    // aggregates over 25 runs.
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK_CAPTURE(BM_InstantScreenshot, quorvelle, Tool::Quorvelle)->Apply(runs);
BENCHMARK_CAPTURE(BM_InstantScreenshot, scrot, Tool::Scrot)->Apply(runs);
