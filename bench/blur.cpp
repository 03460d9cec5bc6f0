// Blurring a full-HD, a 4K and an 8K region of a desktop capture on 1, 2 and all threads,
// with the smallest and the largest scatter radius: the realistic desktop of that size
// (real:1), or a region of the synthetic 4K fixture (real:0). Thread scaling: taskset.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "core/blur/blur_region.h"
#include "core/threads/available_cpus.h"
#include "core/threads/worker_pool.h"
#include "desktop_fixture.h"
#include "first_call.h"
#include "real_desktop.h"

namespace {

const qv::BgraImage& desktop_4k() {
    static const qv::BgraImage image = qv::bench::desktop_fixture(3840, 2160);
    return image;
}

const qv::BgraImage& picture(const benchmark::State& state, int real_arg) {
    if (state.range(real_arg) == 1)
        return qv::bench::real_desktop(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    return desktop_4k();
}

// range(0): region width, range(1): height, range(2): threads (0 = all available),
// range(3): radius, range(4): real desktop.
void BM_BlurRegion(benchmark::State& state) {
    const auto& image = picture(state, 4);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    const qv::PixelRect rect{0, 0, std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    const unsigned threads = state.range(2) == 0 ? std::min(qv::blur_max_threads, qv::available_cpu_count().value_or(1))
                                                 : unsigned(state.range(2));
    const auto radius = std::uint32_t(state.range(3));
    qv::BlurMemory memory;  // kept from blur to blur, as the editor's blur cache keeps it
    for (auto _ : state) {
        auto blurred =
            qv::blur_region_on(qv::shared_worker_pool(), threads, image.pixels, image.width, rect, radius, 42, &memory);
        if (!blurred) {
            state.SkipWithError(blurred.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(blurred->data());
    }
    state.counters["threads"] = threads;
}

void blur_cases(benchmark::internal::Benchmark* b) {
    for (auto [w, h, real] : {std::tuple{1920, 1080, 1}, std::tuple{3840, 2160, 1}, std::tuple{7680, 4320, 1},
                              std::tuple{1920, 1080, 0}, std::tuple{3840, 2160, 0}})
        for (int threads : {1, 2, 0})
            for (int radius : {3, 32}) b->Args({w, h, threads, radius, real});
}

// What the editor calls: blur_region choosing its own thread count.
void BM_BlurRegionAutomatic(benchmark::State& state) {
    const auto& image = picture(state, 2);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    const qv::PixelRect rect{0, 0, std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    qv::BlurMemory memory;
    for (auto _ : state) {
        auto blurred = qv::blur_region(image.pixels, image.width, rect, 32, 42, &memory);
        benchmark::DoNotOptimize(blurred->data());
    }
}

// The blur alone, written into a destination kept from one call to the next: a fresh result
// of 4K or more is new memory from the system at every call, whose clearing by the kernel
// costs the same at any radius but makes the figures swing. Thread count as the editor's.
void BM_BlurRegionInto(benchmark::State& state) {
    const auto& image = picture(state, 3);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    const qv::PixelRect rect{0, 0, std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    const auto radius = std::uint32_t(state.range(2));
    std::vector<std::uint8_t> destination(std::size_t{rect.width} * rect.height * 4);
    qv::BlurMemory memory;
    for (auto _ : state) {
        if (auto done = qv::blur_region_into(image.pixels, image.width, rect, radius, 42, destination,
                                             std::size_t{rect.width} * 4, &memory);
            !done) {
            state.SkipWithError(done.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(destination.data());
    }
}

void blur_into_cases(benchmark::internal::Benchmark* b) {
    for (auto [w, h, real] : {std::tuple{1920, 1080, 1}, std::tuple{3840, 2160, 1}, std::tuple{7680, 4320, 1},
                              std::tuple{1920, 1080, 0}, std::tuple{3840, 2160, 0}})
        for (int radius : {3, 32}) b->Args({w, h, radius, real});
}

// The first blur of a process against the steady figure, each in a fresh process: the
// child (QV_BLUR_FIRST_CALL="width height prepare") times calls of blur_region with memory
// kept from call to call, as the editor's blur cache keeps it, made by
// prepare_blur_memory when `prepare` is 1 (whose own time is left out: it runs off the
// interactive path).
[[noreturn]] void first_call_child(const char* request) {
    unsigned width = 0, height = 0, prepare = 0;
    if (std::sscanf(request, "%u %u %u", &width, &height, &prepare) != 3) std::_Exit(2);
    const qv::BgraImage image = qv::bench::desktop_fixture(width, height);
    const qv::PixelRect rect{0, 0, width, height};
    qv::BlurMemory memory;
    if (prepare) {
        qv::Result<qv::BlurMemory> prepared = qv::prepare_blur_memory(width, height);
        if (!prepared) std::_Exit(3);
        memory = std::move(*prepared);
    }
    qv::bench::time_first_and_steady_calls(
        [&] { return qv::blur_region(image.pixels, image.width, rect, 32, 42, &memory).has_value(); });
}

const bool first_call_child_started = [] {
    if (const char* request = std::getenv("QV_BLUR_FIRST_CALL")) first_call_child(request);
    return false;
}();

// range(0), range(1): region size; range(2): 1 = prepare_blur_memory first.
void BM_BlurFirstCall(benchmark::State& state) {
    qv::bench::measure_first_calls(state, "QV_BLUR_FIRST_CALL=" + std::to_string(state.range(0)) + " " +
                                              std::to_string(state.range(1)) + " " + std::to_string(state.range(2)));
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
    ->ArgNames({"w", "h", "threads", "radius", "real"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlurRegionInto)
    ->Apply(blur_into_cases)
    ->ArgNames({"w", "h", "radius", "real"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlurRegionAutomatic)
    ->ArgNames({"w", "h", "real"})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({7680, 4320, 1})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
