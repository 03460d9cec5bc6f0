// A 4K editor frame reduced to the window of a lower-scale output: the whole window at once,
// as the first frame and every full repaint do, for the common 2 : 1 case and for a ratio
// that is not a whole number; and the whole present of a changed frame at 2 : 1 (comparing
// with what is shown, then copying what differs) into a buffer in memory. The buffers stay
// the same from one iteration to the next, as the editor's and the presenter's do. Last, a
// small change, as most frames make.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <random>

#include "raster/present/frame_scaling.h"
#include "raster/present/present_frame.h"

namespace {

using namespace qv;

Pixmap frame_4k() {
    constexpr std::uint32_t w = 3840, h = 2160;
    Pixmap frame{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    std::mt19937 random(1);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = i % 4 == 3 ? 255 : std::uint8_t(random());
    return frame;
}

void reduce(benchmark::State& state, std::uint32_t ww, std::uint32_t wh) {
    const Pixmap frame = frame_4k();
    std::vector<std::uint32_t> window(std::size_t{ww} * wh);
    for (auto _ : state) {
        FrameScaler scaler(frame, ww, wh, 0, ww);
        for (std::uint32_t y = 0; y < wh; ++y) scaler.row(y, window.data() + std::size_t{y} * ww);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frame.pixels.size()));
}

void BM_Reduce4KTo1080p(benchmark::State& state) { reduce(state, 1920, 1080); }
void BM_Reduce4KTo1440p(benchmark::State& state) { reduce(state, 2560, 1440); }

// One buffer in memory that always shows the last frame presented.
class MemoryPresenter : public Presenter {
public:
    std::vector<std::uint32_t> words;
    std::uint32_t width = 0, height = 0;
    Status resize(std::uint32_t w, std::uint32_t h) override {
        if (w != width || h != height) words.assign(std::size_t{w} * h, 0), width = w, height = h;
        return {};
    }
    Result<PresentBuffer> acquire_buffer() override { return PresentBuffer{words, width, height, 1, words}; }
    Status present(PixelRect) override { return {}; }
};

// Presents a 4K frame on a 1080p window once, then again after each change `change` makes
// (given a new shade each time); `change` returns what it tells present_frame of where.
template <typename Change>
void present_changes(benchmark::State& state, Change change) {
    Pixmap frame = frame_4k();
    MemoryPresenter presenter;
    PresentCache cache;
    const WindowSize window{1920, 1080};
    if (!present_frame(cache, frame, window, presenter)) state.SkipWithError("first present failed");
    std::uint8_t shade = 0;
    for (auto _ : state) {
        const std::optional<PixelRect> within = change(frame, ++shade);
        if (!present_frame(cache, frame, window, presenter, within)) state.SkipWithError("present failed");
        benchmark::DoNotOptimize(presenter.words.data());
    }
}

// Every frame differs from the last all over (a pixel in each corner), so the whole window
// is compared and copied: the most a present on this output costs.
void BM_PresentChanged4KTo1080p(benchmark::State& state) {
    present_changes(state, [](Pixmap& frame, std::uint8_t shade) {
        for (std::size_t at : {std::size_t{0}, frame.pixels.size() - 4}) frame.pixels[at] = shade;
        return std::optional<PixelRect>{};
    });
}

// A 64 x 64 square changes, as under a moving pointer: without the renderer's word on where,
// the whole window is compared (argument 0); with it, only the square (argument 1).
void BM_PresentSmallChange4KTo1080p(benchmark::State& state) {
    const bool named = state.range(0) != 0;
    present_changes(state, [named](Pixmap& frame, std::uint8_t shade) {
        const PixelRect square{1800, 1000, 64, 64};
        for (std::uint32_t y = square.y; y < square.y + square.height; ++y)
            std::fill_n(frame.pixels.data() + (std::size_t{y} * frame.width + square.x) * 4, square.width * 4, shade);
        return named ? std::optional(square) : std::nullopt;
    });
}

BENCHMARK(BM_Reduce4KTo1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reduce4KTo1440p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentChanged4KTo1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentSmallChange4KTo1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
