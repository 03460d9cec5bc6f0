// The first PNG encoding of a fresh process against its steady figure, as the diagnostic
// and the instant screenshot meet it: the child gets the realistic desktop's pixels from a
// raw file (no PNG code runs before the encoding timed) and encodes them again and again.
// Counters: the first encoding, the steady one and their ratio.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "core/bgra_image.h"
#include "core/png/png_encoder.h"
#include "first_call.h"
#include "real_desktop.h"

namespace {

namespace fs = std::filesystem;

// QV_ENCODE_FIRST_CALL="PREPARE RAW W H": the child's request. With PREPARE 1 the memory
// is made ready first, as the roles do while the screen is captured; that preparation's own
// time is left out.
const bool first_call_child_started = [] {
    const char* request = std::getenv("QV_ENCODE_FIRST_CALL");
    if (request == nullptr) return false;
    char raw[4096];
    unsigned prepare = 0, width = 0, height = 0;
    if (std::sscanf(request, "%u %4095s %u %u", &prepare, raw, &width, &height) != 4) std::_Exit(3);
    std::ifstream in(raw, std::ios::binary);
    qv::BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!image.length_matches()) std::_Exit(3);
    qv::PngEncodeMemory memory;
    if (prepare == 1) memory = qv::prepare_png_encode(width, height);
    qv::bench::time_first_and_steady_calls(
        [&] { return qv::encode_png_bgra(image, std::exchange(memory, {})).has_value(); });
}();

void BM_EncodeFirstCall(benchmark::State& state) {
    const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    const qv::BgraImage& image = qv::bench::real_desktop(width, height);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    const fs::path folder = fs::temp_directory_path() / ("quorvelle-bench-cold-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "pixels.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
    qv::bench::measure_first_calls(state, "QV_ENCODE_FIRST_CALL=" + std::to_string(state.range(2)) + " " +
                                              (folder / "pixels.raw").string() + " " + std::to_string(width) + " " +
                                              std::to_string(height));
    fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_EncodeFirstCall)
    ->ArgNames({"w", "h", "prepared"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
