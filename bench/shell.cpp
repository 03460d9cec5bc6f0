// The window shell and its presenters against real display servers: from connecting to
// the display to the first frame on screen in a full-screen window, a full 4K frame, and
// a small change of a 4K frame.
//
// X11: a private Xvfb of the frame's size is started for each size (no window manager).
// Wayland: the compositor of WAYLAND_DISPLAY (run under scripts/test-env.sh); a 3840x2160
// output is added through SWAYSOCK when the compositor has none.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "linux/present/presenter.h"
#include "linux/shell/shell.h"
#include "linux/shell/wayland/wayland_loop.h"
#include "linux/shell/x11/x11_loop.h"
#include "raster/present/present_frame.h"
#include "xvfb_servers.h"

extern "C" char** environ;

namespace {

using namespace qv;
using namespace qv::shell;
using qv::bench::xvfb_display;

// Returns the first monitor whose pixel size equals the given width and height exactly, or nullopt
// when none does. A 3840x2160 frame matches only a 3840x2160 output, so prepare_backend must have
// made such an output first.
std::optional<Monitor> monitor_of_size(const EventLoop& loop, std::uint32_t width, std::uint32_t height) {
    for (const Monitor& m : loop.monitors()) {
        if (m.width == width && m.height == height) return m;
    }
    return std::nullopt;
}

// Connects, opens a full-screen window on the monitor of the frame's size and presents
// one frame once the window has that size; how long that took.
Result<double> first_frame(Backend backend, const Pixmap& frame) {
    // The clock starts before the event loop is created, so the time includes connecting to the
    // display server, creating the window and presenter, and every present until the window
    // reaches the monitor's size.
    const auto start = Clock::now();
    Result<std::unique_ptr<EventLoop>> loop =
        backend == Backend::X11 ? create_x11_event_loop() : create_wayland_event_loop();
    if (!loop) return std::unexpected(loop.error());
    // The window is made full screen by monitor id, so without a monitor of the frame's exact size
    // the window could never match the frame.
    std::optional<Monitor> monitor = monitor_of_size(**loop, frame.width, frame.height);
    if (!monitor) return fail("no monitor of the frame's size");

    // The loop drives this handler: resumed creates the window and presenter and asks for a
    // redraw, each redraw presents the frame, and before_wait keeps asking for redraws until done
    // or the deadline. stop records an error that first_frame checks after run returns.
    struct FirstFrame : Handler {
        const Pixmap* frame = nullptr;
        Monitor monitor;
        std::unique_ptr<Window> window;
        std::unique_ptr<Presenter> presenter;
        PresentCache cache;
        std::optional<Error> error;
        bool done = false;
        Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);

        void resumed(EventLoop& l) override {
            WindowAttributes attributes;
            attributes.title = "bench";
            attributes.decorations = false;
            attributes.full_screen = FullScreen{monitor.id};
            auto w = l.create_window(attributes);
            // stop returns void, so returning its call ends resumed early with the error recorded
            // and the loop told to exit.
            if (!w) return stop(l, w.error());
            window = std::move(*w);
            auto p = create_presenter(l, *window);
            if (!p) return stop(l, p.error());
            presenter = std::move(*p);
            window->request_redraw();
        }
        void window_event(EventLoop& l, WindowId, const WindowEvent& e) override {
            // Other events are ignored, and so is a redraw that arrives before resumed has made
            // the window.
            if (!std::holds_alternative<RedrawRequested>(e) || !window) return;
            // A Wayland compositor places the window only once it has shown a frame.
            const PhysicalSize size = window->inner_size();
            Status s = present_frame(cache, *frame, WindowSize{size.width, size.height}, *presenter);
            if (!s) return stop(l, s.error());
            // Presents at a smaller size still count toward the time but do not finish it; only a
            // present made once the window has the monitor's exact size ends the run.
            if (size != PhysicalSize{monitor.width, monitor.height}) return;
            done = true;
            l.exit();
        }
        void before_wait(EventLoop& l) override {
            // The deadline is checked before anything else, so a window that never gets its size
            // ends the run with an error rather than redrawing forever.
            if (Clock::now() > give_up) return stop(l, Error::plain("the window never got its size"));
            if (window && !done) window->request_redraw();
            // The 1 ms wait caps how long the loop sleeps between redraw requests, so the size
            // change is noticed within about a millisecond.
            l.wait_until(Clock::now() + std::chrono::milliseconds(1));
        }
        void stop(EventLoop& l, Error e) {
            error = std::move(e);
            l.exit();
        }
    } handler;
    handler.frame = &frame;
    handler.monitor = *monitor;
    // A failure of the loop itself and an error recorded by the handler are reported separately;
    // the elapsed time is read only after run has returned.
    if (Status s = (*loop)->run(handler); !s) return std::unexpected(s.error());
    if (handler.error) return std::unexpected(*handler.error);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds 4 bytes per pixel with the fourth set to 255. The first three bytes of each pixel follow
// the byte offset i, so neighbouring pixels differ. The seed is added to every one of them, so the
// frames of seeds 1 and 2 differ in every such byte. For seed 1, pixel 0 is (1, 1, 1, 255) and
// pixel 1 (i = 4) is (29, 53, 13, 255).
Pixmap pattern_frame(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    Pixmap p;
    p.width = width;
    p.height = height;
    p.pixels.resize(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        p.pixels[i] = static_cast<std::uint8_t>(i * 7 + seed);
        p.pixels[i + 1] = static_cast<std::uint8_t>(i * 13 + seed);
        p.pixels[i + 2] = static_cast<std::uint8_t>(i * 3 + seed);
        p.pixels[i + 3] = 255;
    }
    return p;
}

// Returns false only after marking the benchmark skipped. On success the backend's display is
// ready for the event loops that callers create next.
bool prepare_backend(benchmark::State& state, Backend backend, int width, int height) {
    if (backend == Backend::X11) {
        std::optional<std::string> display = xvfb_display(width, height);
        if (!display) {
            state.SkipWithError("cannot start Xvfb");
            return false;
        }
        // The variable is overwritten so that the X11 event loop created afterwards connects to
        // this Xvfb rather than to any display inherited from the environment.
        setenv("DISPLAY", display->c_str(), 1);
        return true;
    }
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) {
        state.SkipWithError("WAYLAND_DISPLAY is not set: run under scripts/test-env.sh");
        return false;
    }
    // This loop only lists the compositor's outputs and is dropped when the function returns.
    auto loop = create_wayland_event_loop();
    if (!loop) {
        state.SkipWithError(loop.error().display().c_str());
        return false;
    }
    // Only the 3840-wide case adds an output, and the command's result is not checked. A missing
    // monitor surfaces later as "no monitor" in first_frame or BM_Present.
    if (!monitor_of_size(**loop, width, height) && width == 3840 && std::getenv("SWAYSOCK") != nullptr) {
        // A third output for the 4K cases, beside the harness's two.
        std::system(
            "swaymsg create_output >/dev/null && swaymsg output HEADLESS-3 resolution 3840x2160 "
            "position 4480 0 scale 1 >/dev/null");
    }
    return true;
}

void BM_FirstFrame(benchmark::State& state, Backend backend) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // Each timed iteration opens its own connection and window. On the first failure the benchmark
    // is skipped and no further iterations run.
    if (!prepare_backend(state, backend, width, height)) return;
    const Pixmap frame = pattern_frame(std::uint32_t(width), std::uint32_t(height), 1);
    for (auto _ : state) {
        Result<double> seconds = first_frame(backend, frame);
        if (!seconds) {
            state.SkipWithError(seconds.error().display().c_str());
            return;
        }
        state.SetIterationTime(*seconds);
    }
}

// How a frame changes between presents.
enum class Change { WholeFrame, SmallCompared, SmallNamed };

// Frames presented in one open full-screen window of the given size. A small change is
// either found by comparing frames or named by the renderer.
void BM_Present(benchmark::State& state, Backend backend, Change change) {
    const bool small_change = change != Change::WholeFrame;
    // Only the named case passes a rectangle to present_frame, and it is the same 16 x 16 square
    // at (200, 100) that the loop below rewrites.
    const std::optional<PixelRect> named =
        change == Change::SmallNamed ? std::optional<PixelRect>(PixelRect{200, 100, 16, 16}) : std::nullopt;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    if (!prepare_backend(state, backend, width, height)) return;
    auto loop = backend == Backend::X11 ? create_x11_event_loop() : create_wayland_event_loop();
    if (!loop) {
        state.SkipWithError(loop.error().display().c_str());
        return;
    }
    std::optional<Monitor> monitor = monitor_of_size(**loop, std::uint32_t(width), std::uint32_t(height));
    if (!monitor) {
        state.SkipWithError("no monitor of that size");
        return;
    }
    Pixmap frames[2] = {pattern_frame(std::uint32_t(width), std::uint32_t(height), 1),
                        pattern_frame(std::uint32_t(width), std::uint32_t(height), 2)};
    // Every benchmark iteration runs inside one call of before_wait, the first one made after the
    // window has the monitor's size. Earlier calls only present frames until that happens.
    struct Presenting : Handler {
        benchmark::State* state = nullptr;
        Monitor monitor;
        Pixmap* frames = nullptr;
        bool small_change = false;
        std::optional<PixelRect> named;
        std::unique_ptr<Window> window;
        std::unique_ptr<Presenter> presenter;
        PresentCache cache;
        std::optional<Error> error;

        void resumed(EventLoop& l) override {
            WindowAttributes attributes;
            attributes.title = "bench";
            attributes.decorations = false;
            attributes.full_screen = FullScreen{monitor.id};
            auto w = l.create_window(attributes);
            if (!w) return stop(l, w.error());
            window = std::move(*w);
            auto p = create_presenter(l, *window);
            if (!p) return stop(l, p.error());
            presenter = std::move(*p);
        }
        Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);

        void before_wait(EventLoop& l) override {
            // Without a window nothing can be presented, so the loop ends; if resumed failed, its
            // error is already recorded.
            if (!window) return l.exit();
            const PhysicalSize size = window->inner_size();
            if (size != PhysicalSize{monitor.width, monitor.height}) {
                if (Clock::now() > give_up) return stop(l, Error::plain("the window never got its size"));
                // Until the window has the monitor's size, frames[0] is presented at the current
                // size every 5 ms. On Wayland this is what gets the window placed.
                Status s = present_frame(cache, frames[0], WindowSize{size.width, size.height}, *presenter);
                if (!s) return stop(l, s.error());
                l.wait_until(Clock::now() + std::chrono::milliseconds(5));
                return;
            }
            const WindowSize window_size{size.width, size.height};
            // One untimed present at full size, so the first timed present has an earlier frame to
            // compare with and a filled cache.
            if (Status s = present_frame(cache, frames[0], window_size, *presenter); !s) return stop(l, s.error());
            std::uint64_t n = 0;
            for (auto _ : *state) {
                // For a whole-frame change ++n alternates frames[1] and frames[0] (n = 1 gives 1,
                // n = 2 gives 0), so every present differs from the last in every pixel. A small
                // change always edits frames[0] in place.
                Pixmap& frame = frames[small_change ? 0 : (++n & 1)];
                if (small_change) {
                    // A 16 x 16 square that changes every frame, as a caret or a hover would.
                    ++n;
                    for (std::uint32_t y = 100; y < 116; ++y) {
                        for (std::uint32_t x = 200; x < 216; ++x) {
                            // Only the first byte of each of the 256 pixels changes, set to the
                            // low 8 bits of n. Consecutive values of n always differ there, so
                            // every frame differs from the one before.
                            frame.pixels[(std::size_t{y} * frame.width + x) * 4] = static_cast<std::uint8_t>(n);
                        }
                    }
                }
                // On Wayland the presenter takes in buffer releases while it waits for one.
                if (Status s = present_frame(cache, frame, window_size, *presenter, named); !s)
                    return stop(l, s.error());
            }
            l.exit();
        }
        void stop(EventLoop& l, Error e) {
            error = std::move(e);
            l.exit();
        }
    } handler;
    handler.state = &state;
    handler.monitor = *monitor;
    // The handler points at this local array, which stays valid because run returns before
    // BM_Present does.
    handler.frames = frames;
    handler.small_change = small_change;
    handler.named = named;
    if (Status s = (*loop)->run(handler); !s) {
        state.SkipWithError(s.error().display().c_str());
        return;
    }
    // An error the handler recorded is reported only after the loop has ended, so any presents
    // timed before it still stand.
    if (handler.error) state.SkipWithError(handler.error->display().c_str());
}

void sizes(benchmark::internal::Benchmark* b) {
    // Both the 1080p and the 4K sizes apply to the first-frame cases; BM_Present registers only
    // 4K.
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

// Ten manually timed iterations, each one a fresh connection, window and first frame.
BENCHMARK_CAPTURE(BM_FirstFrame, x11, Backend::X11)->Apply(sizes)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_FirstFrame, wayland, Backend::Wayland)->Apply(sizes)->UseManualTime()->Iterations(10);
// Without manual time, the library times the state loop itself, which runs inside before_wait once
// the window is full size.
BENCHMARK_CAPTURE(BM_Present, x11_full_frame, Backend::X11, Change::WholeFrame)
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Present, wayland_full_frame, Backend::Wayland, Change::WholeFrame)
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
// A small change is expected to take far less than a whole frame, hence microseconds.
BENCHMARK_CAPTURE(BM_Present, x11_small_change, Backend::X11, Change::SmallCompared)
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, x11_small_change_named, Backend::X11, Change::SmallNamed)
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, wayland_small_change, Backend::Wayland, Change::SmallCompared)
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Present, wayland_small_change_named, Backend::Wayland, Change::SmallNamed)
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
