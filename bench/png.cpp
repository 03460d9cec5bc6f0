// PNG encoding and decoding of full-screen captures, against libpng at level 1 with all
// row filters on the same images: the realistic desktop at 1080p, 4K and 8K (range(2) = 1)
// and the synthetic fixture (range(2) = 0). Thread scaling: run under taskset. The first
// decoding in a fresh process (BM_DecodeFirstCall) is measured in child processes.

#include <png.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/png/png_decoder.h"
#include "core/png/png_encoder.h"
#include "desktop_fixture.h"
#include "first_call.h"
#include "real_desktop.h"

namespace {

const qv::BgraImage& desktop(const benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0)), height = static_cast<std::uint32_t>(state.range(1));
    if (state.range(2) == 1) return qv::bench::real_desktop(width, height);
    static std::map<std::pair<std::uint32_t, std::uint32_t>, qv::BgraImage> cache;
    auto& image = cache[{width, height}];
    if (image.pixels.empty()) image = qv::bench::desktop_fixture(width, height);
    return image;
}

void screens(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "real"});
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{7680, 4320}})
        for (int real : {1, 0}) b->Args({w, h, real});
}

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void no_flush(png_structp) {}

// How a file is written with libpng: ours to compare sizes with (RGB, level 1, every
// filter), or as screenshot tools write theirs (RGBA, libpng's default level and filters).
enum class LibpngStyle { level_1_rgb, default_rgba };

bool libpng_write(png_structp png, png_infop info, const qv::BgraImage& image, png_bytepp rows, LibpngStyle style) {
    if (setjmp(png_jmpbuf(png))) return false;
    const bool rgb = style == LibpngStyle::level_1_rgb;
    png_set_IHDR(png, info, image.width, image.height, 8, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (rgb) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    if (rgb) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte of each pixel
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

std::vector<std::uint8_t> encode_with_libpng(const qv::BgraImage& image, LibpngStyle style = LibpngStyle::level_1_rgb) {
    std::vector<std::uint8_t> out;
    out.reserve(image.pixels.size() / 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, no_flush);
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t(y) * image.stride());
    const bool ok = libpng_write(png, info, image, rows.data(), style);
    png_destroy_write_struct(&png, &info);
    if (!ok) out.clear();
    return out;
}

void BM_EncodeOwn(benchmark::State& state) {
    const auto& image = desktop(state);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    std::size_t size = 0;
    for (auto _ : state) {
        auto file = qv::encode_png_bgra(image);
        if (!file) {
            state.SkipWithError(file.error().display().c_str());
            return;
        }
        size = file->size();
        benchmark::DoNotOptimize(file->data());
    }
    state.counters["file_bytes"] = double(size);
    state.counters["size_vs_libpng"] = double(size) / double(encode_with_libpng(image).size());
}

void BM_EncodeLibpng(benchmark::State& state) {
    const auto& image = desktop(state);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    std::size_t size = 0;
    for (auto _ : state) {
        auto file = encode_with_libpng(image);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = double(size);
}

void BM_Decode(benchmark::State& state) {
    const auto& image = desktop(state);
    if (image.pixels.empty()) return state.SkipWithError("no desktop picture");
    const auto file = qv::encode_png_bgra(image);
    if (!file) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        auto decoded = qv::read_png_bgra(*file, image.width, image.height);
        if (!decoded) {
            state.SkipWithError(decoded.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(decoded->pixels.data());
    }
}

// A capture written by another program, as the screenshot portal hands it over: one
// deflate stream at libpng's default level, RGBA. Such a file cannot be cut into strips,
// so only its inflating and its unfiltering can run side by side.
const std::vector<std::uint8_t>& foreign_png(const benchmark::State& state) {
    static std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> cache;
    const auto& image = desktop(state);
    auto& file = cache[{image.width, image.height}];
    if (file.empty() && !image.pixels.empty()) file = encode_with_libpng(image, LibpngStyle::default_rgba);
    return file;
}

void BM_DecodeForeign(benchmark::State& state) {
    const auto& image = desktop(state);
    const auto& file = foreign_png(state);
    if (file.empty()) return state.SkipWithError("no desktop picture");
    for (auto _ : state) {
        auto decoded = qv::read_png_bgra(file, image.width, image.height);
        if (!decoded) return state.SkipWithError(decoded.error().display().c_str());
        benchmark::DoNotOptimize(decoded->pixels.data());
    }
    state.counters["file_bytes"] = double(file.size());
}

// The first decoding of a process against the steady figure, as the editor meets it: the
// child (QV_PNG_FIRST_CALL="PREPARE PATH") decodes the file again and again, from disk,
// after making memory ready for it when PREPARE is 1 (that preparation's own time is left
// out: it runs while the portal works). The file is one another program wrote, as the
// portal's is.
const bool first_call_child_started = [] {
    const char* request = std::getenv("QV_PNG_FIRST_CALL");
    if (!request) return false;
    const std::string line(request);
    const bool prepare = line.starts_with("1 ");
    const std::string path = line.substr(2);
    qv::PngDecodeMemory memory;
    if (prepare) {
        FILE* in = std::fopen(path.c_str(), "rb");
        unsigned char head[24];
        if (!in || std::fread(head, 1, 24, in) != 24) std::_Exit(2);
        std::fclose(in);
        auto be32 = [](const unsigned char* p) {
            return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        };
        qv::Result<qv::PngDecodeMemory> prepared = qv::prepare_png_decode(be32(head + 16), be32(head + 20));
        if (!prepared) std::_Exit(3);
        memory = std::move(*prepared);
    }
    qv::bench::time_first_and_steady_calls(
        [&] { return qv::decode_png_file(path, std::exchange(memory, {})).has_value(); });
}();

// range(3): 1 = memory made ready first.
void BM_DecodeFirstCall(benchmark::State& state) {
    const auto& file = foreign_png(state);
    if (file.empty()) return state.SkipWithError("no desktop picture");
    const auto path =
        std::filesystem::temp_directory_path() / ("quorvelle-bench-first-decode-" + std::to_string(getpid()) + ".png");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    qv::bench::measure_first_calls(state, "QV_PNG_FIRST_CALL=" + std::to_string(state.range(3)) + " " + path.string());
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_DecodeFirstCall)
    ->ArgNames({"w", "h", "real", "prepared"})
    ->Args({1920, 1080, 1, 0})
    ->Args({1920, 1080, 1, 1})
    ->Args({3840, 2160, 1, 0})
    ->Args({3840, 2160, 1, 1})
    ->Args({7680, 4320, 1, 0})
    ->Args({7680, 4320, 1, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOwn)->Apply(screens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeLibpng)->Apply(screens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode)->Apply(screens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeForeign)
    ->ArgNames({"w", "h", "real"})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
