// Blurring a full-HD and a 4K region of a desktop capture on 1, 2 and all threads, with
// the smallest and the largest scatter radius.

#include <benchmark/benchmark.h>

#include <algorithm>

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
    const qv::BlurRect rect{0, 0, std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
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
    const qv::BlurRect rect{0, 0, std::uint32_t(state.range(0)), std::uint32_t(state.range(1))};
    for (auto _ : state) {
        auto blurred = qv::blur_region(image.pixels, image.width, rect, 32, 42);
        benchmark::DoNotOptimize(blurred->data());
    }
}

}  // namespace

BENCHMARK(BM_BlurRegion)
    ->Apply(blur_cases)
    ->ArgNames({"w", "h", "threads", "radius"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlurRegionAutomatic)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
