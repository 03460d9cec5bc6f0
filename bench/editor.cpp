// The editor against a real X server (a private Xvfb of each size, no window manager):
// from the capture to the first full editor frame on screen, and one frame (render and
// present) while an object is dragged over a scene of 200 mixed objects and a blur region.
// The frame benchmark reports the process's peak resident memory afterwards.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "desktop_fixture.h"
#include "linux/capture/capture_screen.h"
#include "linux/editor/editor_events.h"
#include "linux/editor/editor_frame.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/run_editor.h"
#include "xvfb_servers.h"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

// Runs the editor on `app` until `body` (called before each wait once the first frame is
// on screen) asks it to stop.
struct BenchHandler final : shell::Handler {
    EditorApp& app;
    std::function<bool(shell::EventLoop&)> body;  // true: done
    std::optional<Error> error;
    Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
    explicit BenchHandler(EditorApp& a) : app(a) {}
    void resumed(shell::EventLoop& loop) override { editor_resumed(app, loop); }
    void window_event(shell::EventLoop& loop, shell::WindowId, const shell::WindowEvent& e) override {
        editor_window_event(app, loop, e);
    }
    void before_wait(shell::EventLoop& loop) override {
        editor_before_wait(app, loop);
        if (app.run.first_error || Clock::now() > give_up) {
            error = app.run.first_error ? *app.run.first_error : Error::plain("the editor never drew its first frame");
            return loop.exit();
        }
        if (app.frames.rendered > 0 && !app.display.placement_deadline && body(loop)) return loop.exit();
        loop.wait_until(Clock::now() + std::chrono::milliseconds(1));
    }
};

bool use_display(benchmark::State& state, int width, int height) {
    std::optional<std::string> display = bench::xvfb_display(width, height);
    if (!display) {
        state.SkipWithError("cannot start Xvfb");
        return false;
    }
    setenv("DISPLAY", display->c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    return true;
}

TextEngine& shared_engine() {
    static TextEngine engine = join_font_thread(spawn_font_thread());
    return engine;
}

// From the capture to the first whole frame of the editor on screen (fonts already loaded:
// they load on their own thread while the capture runs).
void BM_CaptureToFirstFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!use_display(state, w, h)) return;
    for (auto _ : state) {
        const auto start = Clock::now();
        Result<BgraImage> capture = capture_screen();
        if (!capture) return state.SkipWithError(capture.error().display().c_str());
        auto loop = shell::create_event_loop();
        if (!loop) return state.SkipWithError(loop.error().display().c_str());
        auto app = std::make_unique<EditorApp>();
        app->text_engine.emplace(std::move(shared_engine()));
        if (!load_capture(*app, fresh_capture_edit(std::move(*capture)))) return state.SkipWithError("load_capture");
        BenchHandler handler(*app);
        handler.body = [&](shell::EventLoop&) {
            shell::PhysicalSize size = app->display.window->inner_size();
            return size.width == std::uint32_t(w) && size.height == std::uint32_t(h);
        };
        Status ran = (*loop)->run(handler);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        shared_engine() = std::move(*app->text_engine);
        app->display.presenter.reset();
        app->display.window.reset();
        if (!ran || handler.error) return state.SkipWithError("the editor did not start");
        state.SetIterationTime(seconds);
    }
}

std::vector<SceneObject> mixed_scene(double w, double h) {
    std::vector<SceneObject> objects;
    const Rgb colours[] = {{0xED, 0x4F, 0x5C}, {0xFA, 0xC0, 0x42}, {0x40, 0xC7, 0x80}, {0x50, 0x99, 0xF4}};
    for (std::uint64_t i = 0; i < 200; ++i) {
        double x = w * 0.1 + std::fmod(i * 97.0, w * 0.7), y = h * 0.1 + std::fmod(i * 53.0, h * 0.7);
        SceneObject o;
        o.id = i + 1;
        o.color = colours[i % 4];
        o.width = 3;
        switch (i % 5) {
            case 0:
                o.kind = Rectangle{x, y, x + 120, y + 80};
                break;
            case 1:
                o.kind = Ellipse{x, y, x + 90, y + 60};
                break;
            case 2:
                o.kind = Arrow{.from = {x, y}, .to = {x + 150, y + 40}, .head = true};
                break;
            case 3: {
                Stroke s;
                for (int k = 0; k < 40; ++k) s.points.push_back({x + k * 4, y + 20 * std::sin(k * 0.3)});
                o.kind = s;
                break;
            }
            default:
                o.kind = Text{.text = "Note " + std::to_string(i), .at = {x, y}, .size = 24};
                break;
        }
        objects.push_back(std::move(o));
    }
    SceneObject blur;
    blur.id = 201;
    blur.kind = Blur{w * 0.2, h * 0.2, w * 0.45, h * 0.4};
    objects.push_back(std::move(blur));
    return objects;
}

// An editor on a w × h desktop holding the mixed scene, a region over most of it; none
// when the capture cannot be loaded.
std::unique_ptr<EditorApp> scene_editor(int w, int h) {
    auto app = std::make_unique<EditorApp>();
    app->text_engine.emplace(std::move(shared_engine()));
    if (!load_capture(*app, fresh_capture_edit(bench::desktop_fixture(w, h)))) {
        shared_engine() = std::move(*app->text_engine);
        return nullptr;
    }
    app->edit.ui.state.objects = mixed_scene(w, h);
    app->edit.ui.state.last_id = 201;
    app->edit.ui.region = Box{w * 0.05, h * 0.05, w * 0.95, h * 0.95};
    app->edit.ui.selecting_region = false;
    return app;
}

// Runs the handler's body in the editor's loop, then hands the text engine back and closes
// the window. False when the editor never started.
bool run_scene_editor(shell::EventLoop& loop, BenchHandler& handler, EditorApp& app) {
    Status ran = loop.run(handler);
    shared_engine() = std::move(*app.text_engine);
    app.display.presenter.reset();
    app.display.window.reset();
    return ran && !handler.error;
}

enum class FrameChange {
    Object,       // the first object is dragged across the scene
    FromNothing,  // the same, the last frame forgotten before each, as a change beneath the
                  // objects (a blur, a background fill) does: every object painted and the
                  // whole frame compared when presented
    RegionEdge,   // the region's bottom edge is dragged
};

// Frames of the editor while something changes between them.
void editor_frames(benchmark::State& state, FrameChange change) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!use_display(state, w, h)) return;
    auto loop = shell::create_event_loop();
    if (!loop) return state.SkipWithError(loop.error().display().c_str());
    std::unique_ptr<EditorApp> app = scene_editor(w, h);
    if (!app) return state.SkipWithError("load");
    BenchHandler handler(*app);
    handler.body = [&](shell::EventLoop&) {
        double dx = 1;
        for (auto _ : state) {
            if (change == FrameChange::RegionEdge) {
                app->edit.ui.region->y1 += dx;
            } else {
                auto& r = std::get<Rectangle>(app->edit.ui.state.objects[0].kind);
                r.x0 += dx, r.x1 += dx;
            }
            dx = -dx;
            if (change == FrameChange::FromNothing) app->frames.drawn = DrawnFrame{};
            if (Status drawn = render_editor_frame(*app); !drawn) {
                state.SkipWithError(drawn.error().display().c_str());
                break;
            }
        }
        return true;
    };
    if (!run_scene_editor(**loop, handler, *app)) return state.SkipWithError("the editor did not start");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_EditorFrame(benchmark::State& state) { editor_frames(state, FrameChange::Object); }
void BM_EditorFrameWhole(benchmark::State& state) { editor_frames(state, FrameChange::FromNothing); }
void BM_RegionEdgeFrame(benchmark::State& state) { editor_frames(state, FrameChange::RegionEdge); }

// A pointer move while an object is dragged with the select tool, through the input
// handler and a full frame (render and present); reports the median and the 99th
// percentile of the move-to-presented time.
void BM_PointerDragFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!use_display(state, w, h)) return;
    auto loop = shell::create_event_loop();
    if (!loop) return state.SkipWithError(loop.error().display().c_str());
    std::unique_ptr<EditorApp> app = scene_editor(w, h);
    if (!app) return state.SkipWithError("load");
    app->edit.ui.state.tool = Tool::Select;
    BenchHandler handler(*app);
    std::vector<double> times;
    handler.body = [&](shell::EventLoop& l) {
        const auto& r = std::get<Rectangle>(app->edit.ui.state.objects[0].kind);
        const double x = r.x0, y = (r.y0 + r.y1) / 2;
        handle_left_press(*app, l, x, y);
        double dx = 1;
        for (auto _ : state) {
            const auto start = Clock::now();
            handle_pointer_move(*app, x + dx, y);
            if (Status drawn = render_editor_frame(*app); !drawn) {
                state.SkipWithError(drawn.error().display().c_str());
                break;
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            state.SetIterationTime(times.back() / 1000.0);
            dx = dx > 0 ? 0 : 1;
        }
        handle_left_release(*app, x, y);
        return true;
    };
    if (!run_scene_editor(**loop, handler, *app)) return state.SkipWithError("the editor did not start");
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CaptureToFirstFrame)->Apply(sizes)->UseManualTime()->Iterations(10);
BENCHMARK(BM_EditorFrame)->Apply(sizes)->MinTime(2.0);
BENCHMARK(BM_EditorFrameWhole)->Apply(sizes)->MinTime(2.0);
BENCHMARK(BM_RegionEdgeFrame)->Apply(sizes)->MinTime(2.0);
BENCHMARK(BM_PointerDragFrame)->Apply(sizes)->UseManualTime()->MinTime(2.0);

}  // namespace
