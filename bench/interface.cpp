// The toolbar and the bubbles' share of a 4K editor frame at interface scale 2: the
// toolbar with a hovered button and a running press pop, the controls beside the region,
// a tooltip, the brush circle with its size badge and the wheel hint, drawn over a frame
// that is reused from one iteration to the next, as the editor reuses its own (drawing the
// same opaque pieces over themselves costs what drawing them over the capture does). The
// button tiles kept between frames make the same frame again cheap; the other passes show
// what a moving region, running animations and a first frame cost.

#include <benchmark/benchmark.h>

#include "raster/canvas/canvas.h"
#include "raster/text/font_thread.h"
#include "raster/text/text_engine.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/render/pointer_aids.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/render_toolbar.h"
#include "ui/render/render_tooltip.h"
#include "ui/render/warm_toolbar_faces.h"
#include "ui/toolbar/toolbar_layout.h"

namespace {

using namespace qv;

qv::TextEngine& engine() {
    static qv::TextEngine e = qv::join_font_thread(qv::spawn_font_thread());
    return e;
}

enum class Pass {
    Again,      // the same frame again: every button is put back from its tile
    Unchanged,  // the editor only measures what it leaves on screen
    Moving,     // the region moves a pixel each frame, as while it is dragged
    Animating,  // the press pop and hover run on, 16 ms a frame
    Cold,       // nothing kept from earlier frames: what the first frame costs
    Warmed,     // the first frame after the editor warmed the tiles elsewhere on the screen
};

EditorUiState toolbar_app(std::uint32_t w, std::uint32_t h, double scale, double shift, MonotonicInstant start) {
    EditorUiState app;
    app.window_width = w;
    app.window_height = h;
    app.monitors = {{0, 0, double(w), double(h), scale}};
    const double k = w / 3840.0;
    app.region = Box{600 * k + shift, 400 * k + shift, 2600 * k + shift, 1600 * k + shift};
    app.selecting_region = false;
    app.state.tool = Tool::Pen;
    app.size_badge = true;
    app.state.tool = Tool::Rectangle;
    update_toolbar_animations(app, app.state.current_color, {}, start);
    app.state.tool = Tool::Pen;
    update_toolbar_animations(app, app.state.current_color, {}, start);
    for (const ToolbarItem& item : layout_toolbar(app))
        if (item.action.kind == ActionKind::Save) {
            app.tooltip_hover = TooltipItem{item.action, item.square};
            app.tooltip_hover_since = start - std::chrono::seconds(1);
        }
    app.pointer_x = 1500 * k;
    app.pointer_y = 900 * k;
    return app;
}

void draw_toolbar_and_bubbles(benchmark::State& state, std::uint32_t w, std::uint32_t h, double scale, Pass pass) {
    const MonotonicInstant start = std::chrono::steady_clock::now();
    const EditorUiState apps[2] = {toolbar_app(w, h, scale, 0, start), toolbar_app(w, h, scale, 1, start)};
    Pixmap frame{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x60)};
    MonotonicInstant now = start + std::chrono::milliseconds(100);  // mid-animation
    std::vector<PixelRect> ink;
    std::size_t n = 0;
    const std::uint64_t hits = engine().face_cache.hits(), misses = engine().face_cache.misses();
    std::uint64_t warmed_hits = 0, warmed_misses = 0;
    for (auto _ : state) {
        const EditorUiState& app = apps[pass == Pass::Moving ? n % 2 : 0];
        if (pass == Pass::Animating) now = start + std::chrono::milliseconds(16 * (n % 25));
        if (pass == Pass::Cold || pass == Pass::Warmed) engine().face_cache.clear();
        ++n;
        Canvas canvas(engine(), frame);
        if (pass == Pass::Warmed) {
            // The region still to be chosen, as when the editor warms the tiles.
            state.PauseTiming();
            EditorUiState selecting = app;
            selecting.region.reset();
            selecting.selecting_region = true;
            const std::uint64_t warm_hits = engine().face_cache.hits(), warm_misses = engine().face_cache.misses();
            warm_toolbar_faces(canvas, selecting, now);
            // The tiles the warming made count for neither side.
            warmed_hits += engine().face_cache.hits() - warm_hits;
            warmed_misses += engine().face_cache.misses() - warm_misses;
            state.ResumeTiming();
        }
        SipHasher13 record(0, 0);
        if (pass == Pass::Unchanged) {
            ink.clear();
            canvas.measure_only = true;
            canvas.ink = &ink;
            canvas.paint_record = &record;
        }
        render_toolbar(canvas, app, BgraImage{}, app.state.current_color, {}, now);
        render_selection_controls(canvas, app, false, std::nullopt);
        render_stroke_width_badge(canvas, app);
        render_wheel_hint(canvas, app, true);
        render_toolbar_tooltip(canvas, app, now);
        benchmark::DoNotOptimize(frame.pixels.data());
        benchmark::DoNotOptimize(record.finish());
    }
    const double used = double(engine().face_cache.hits() - hits - warmed_hits);
    const double drawn = used + double(engine().face_cache.misses() - misses - warmed_misses);
    if (drawn > 0) state.counters["tiles_used"] = used / drawn;
}
void BM_ToolbarAndBubbles4K(benchmark::State& state) { draw_toolbar_and_bubbles(state, 3840, 2160, 2, Pass::Again); }
void BM_ToolbarAndBubbles4KUnchanged(benchmark::State& state) {
    draw_toolbar_and_bubbles(state, 3840, 2160, 2, Pass::Unchanged);
}
BENCHMARK(BM_ToolbarAndBubbles4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolbarAndBubbles4KUnchanged)->Unit(benchmark::kMillisecond);

// Every pass at 1080p and 4K, interface scale 1 and 2: {width, scale, pass}.
void BM_ToolbarAndBubbles(benchmark::State& state) {
    const bool k4 = state.range(0) == 3840;
    draw_toolbar_and_bubbles(state, k4 ? 3840 : 1920, k4 ? 2160 : 1080, double(state.range(1)), Pass(state.range(2)));
}
BENCHMARK(BM_ToolbarAndBubbles)
    ->ArgNames({"width", "scale", "pass"})
    ->ArgsProduct({{1920, 3840},
                   {1, 2},
                   {int(Pass::Again), int(Pass::Moving), int(Pass::Animating), int(Pass::Cold), int(Pass::Warmed)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
