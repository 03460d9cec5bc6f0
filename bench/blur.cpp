// Blurring a full-HD and a 4K region of a desktop capture on 1, 2 and all threads, with
// the smallest and the largest scatter radius.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/blur/blur_region.h"
#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"
#include "desktop_fixture.h"

namespace {

const qv::BgraImage& desktop_4k() {
    static const qv::BgraImage image = qv::bench::desktop_fixture(3840, 2160);
    return image;
}

// range(0): region width, range(1): height, range(2): threads (0 = all available), range(3): radius.
void BM_BlurRegion(benchmark::State& state) {
    const auto& image = desktop_4k();
    const qv::PixelRect rect{0, 0, std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    const unsigned threads = state.range(2) == 0 ? std::min(qv::blur_max_threads, qv::available_cpu_count().value_or(1))
                                                 : unsigned(state.range(2));
    const auto radius = std::uint32_t(state.range(3));
    for (auto _ : state) {
        auto blurred =
            qv::blur_region_on(qv::shared_worker_pool(), threads, image.pixels, image.width, rect, radius, 42);
        if (!blurred) {
            state.SkipWithError(blurred.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(blurred->data());
    }
    state.counters["threads"] = threads;
}

void blur_cases(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        for (int threads : {1, 2, 0})
            for (int radius : {3, 32}) b->Args({w, h, threads, radius});
}

// What the editor calls: blur_region choosing its own thread count.
void BM_BlurRegionAutomatic(benchmark::State& state) {
    const auto& image = desktop_4k();
    const qv::PixelRect rect{0, 0, std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    for (auto _ : state) {
        auto blurred = qv::blur_region(image.pixels, image.width, rect, 32, 42);
        benchmark::DoNotOptimize(blurred->data());
    }
}

// The first blur of a process against the next one, each in a fresh process: this program
// runs itself with QV_BLUR_FIRST_CALL="width height prepare" set, and that child times two
// calls of blur_region, after prepare_blur when `prepare` is 1 (prepare_blur's own time is
// left out: it runs off the interactive path).
using Clock = std::chrono::steady_clock;

[[noreturn]] void first_call_child(const char* request) {
    unsigned width = 0, height = 0, prepare = 0;
    if (std::sscanf(request, "%u %u %u", &width, &height, &prepare) != 3) std::_Exit(2);
    const qv::BgraImage image = qv::bench::desktop_fixture(width, height);
    const qv::PixelRect rect{0, 0, width, height};
    if (prepare && !qv::prepare_blur(width, height)) std::_Exit(3);
    double ms[2];
    for (double& m : ms) {
        const auto start = Clock::now();
        auto blurred = qv::blur_region(image.pixels, image.width, rect, 32, 42);
        m = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!blurred) std::_Exit(4);
    }
    std::printf("%.4f %.4f\n", ms[0], ms[1]);
    std::fflush(stdout);
    std::_Exit(0);
}

const bool first_call_child_started = [] {
    if (const char* request = std::getenv("QV_BLUR_FIRST_CALL")) first_call_child(request);
    return false;
}();

// range(0), range(1): region size; range(2): 1 = prepare_blur first.
void BM_BlurFirstCall(benchmark::State& state) {
    const std::string request =
        std::to_string(state.range(0)) + " " + std::to_string(state.range(1)) + " " + std::to_string(state.range(2));
    double first_total = 0, second_total = 0;
    for (auto _ : state) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return state.SkipWithError("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string variable = "QV_BLUR_FIRST_CALL=" + request;
        std::vector<char*> environment;
        for (char** e = environ; *e; ++e) environment.push_back(*e);
        environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(nullptr);
        char program[] = "/proc/self/exe";
        char* argv[] = {program, nullptr};
        pid_t child = 0;
        const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string reply;
        char chunk[128];
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) reply.append(chunk, std::size_t(n));
        close(out[0]);
        int status = 0;
        if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("the child blur failed");
        double first = 0, second = 0;
        if (std::sscanf(reply.c_str(), "%lf %lf", &first, &second) != 2) return state.SkipWithError("no reply");
        state.SetIterationTime(first / 1000);
        first_total += first;
        second_total += second;
    }
    state.counters["first_ms"] = first_total / double(state.iterations());
    state.counters["second_ms"] = second_total / double(state.iterations());
    state.counters["first_over_second"] = first_total / second_total;
}

}  // namespace

BENCHMARK(BM_BlurFirstCall)
    ->ArgNames({"w", "h", "prepared"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurRegion)
    ->Apply(blur_cases)
    ->ArgNames({"w", "h", "threads", "radius"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlurRegionAutomatic)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
