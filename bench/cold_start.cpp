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

#include "core/bgra_image.h"
#include "core/png/png_encoder.h"
#include "first_call.h"
#include "real_desktop.h"

namespace {

namespace fs = std::filesystem;

// QV_ENCODE_FIRST_CALL="RAW W H": the child's request.
const bool first_call_child_started = [] {
    const char* request = std::getenv("QV_ENCODE_FIRST_CALL");
    if (request == nullptr) return false;
    char raw[4096];
    unsigned width = 0, height = 0;
    if (std::sscanf(request, "%4095s %u %u", raw, &width, &height) != 3) std::_Exit(3);
    std::ifstream in(raw, std::ios::binary);
    qv::BgraImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!image.length_matches()) std::_Exit(3);
    qv::bench::time_first_and_steady_calls([&] { return qv::encode_png_bgra(image).has_value(); });
}();

void BM_EncodeFirstCall(benchmark::State& state) {
    const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    const qv::BgraImage& image = qv::bench::real_desktop(width, height);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    const fs::path folder = fs::temp_directory_path() / ("quorvelle-bench-cold-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "pixels.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
    qv::bench::measure_first_calls(state, "QV_ENCODE_FIRST_CALL=" + (folder / "pixels.raw").string() + " " +
                                              std::to_string(width) + " " + std::to_string(height));
    fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_EncodeFirstCall)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
