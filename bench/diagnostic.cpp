// The program's own diagnostic run on a private Xvfb of each size, its stage timings
// reported as counters (milliseconds): the capture, the PNG round trip, fonts, the first
// frame, the median frame and present, and the export.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "linux/diagnostic/probe_child.h"
#include "xvfb_servers.h"

namespace {

using namespace qv;

void BM_DiagnosticStages(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    std::optional<std::string> display = bench::xvfb_display(width, height);
    if (!display) return state.SkipWithError("cannot start Xvfb");
    setenv("DISPLAY", display->c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qv-bench-diagnostic-" + std::to_string(getpid()));
    static const std::regex line(R"(timing: (.+) (\d+\.\d) ms.*)");
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        Result<ProbeOutput> run = run_captured_child(QV_BINARY, {"--linux-diagnostic", folder.string()});
        std::filesystem::remove_all(folder);
        if (!run) return state.SkipWithError(run.error().display().c_str());
        std::istringstream out(run->out);
        bool reported = false;
        for (std::string text; std::getline(out, text);) {
            std::smatch m;
            if (!std::regex_match(text, m, line)) continue;
            state.counters[m[1].str()] = std::stod(m[2]);
            reported = true;
        }
        // Over budget still reports every stage; any other failure has no report to show.
        if (!reported) return state.SkipWithError(("no timing report: " + run->err).c_str());
    }
}

BENCHMARK(BM_DiagnosticStages)->Args({1920, 1080})->Args({3840, 2160})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
