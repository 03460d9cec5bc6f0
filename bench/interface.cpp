// The toolbar and the bubbles' share of a 4K editor frame at interface scale 2: the
// toolbar with a hovered button and a running press pop, the controls beside the region,
// a tooltip, the brush circle with its size badge and the wheel hint, drawn over a frame
// that is reused from one iteration to the next, as the editor reuses its own (drawing the
// same opaque pieces over themselves costs what drawing them over the capture does).

#include <benchmark/benchmark.h>

#include "raster/canvas/canvas.h"
#include "raster/text/font_thread.h"
#include "raster/text/text_engine.h"
#include "ui/editor/editor_ui_state.h"
#include "ui/render/pointer_aids.h"
#include "ui/render/render_selection_controls.h"
#include "ui/render/render_toolbar.h"
#include "ui/render/render_tooltip.h"
#include "ui/toolbar/toolbar_layout.h"

namespace {

using namespace qv;

qv::TextEngine& engine() {
    static qv::TextEngine e = qv::join_font_thread(qv::spawn_font_thread());
    return e;
}

// The same toolbar and bubbles in a frame where they do not change: the editor only
// measures them (where they land and what they would paint) and leaves them on screen.
void draw_toolbar_and_bubbles(benchmark::State& state, bool unchanged) {
    constexpr std::uint32_t w = 3840, h = 2160;
    EditorUiState app;
    app.window_width = w;
    app.window_height = h;
    app.monitors = {{0, 0, double(w), double(h), 2.0}};
    app.region = Box{600, 400, 2600, 1600};
    app.selecting_region = false;
    app.state.tool = Tool::Pen;
    app.size_badge = true;
    const MonotonicInstant start = std::chrono::steady_clock::now();
    app.state.tool = Tool::Rectangle;
    update_toolbar_animations(app, app.state.current_color, {}, start);
    app.state.tool = Tool::Pen;
    update_toolbar_animations(app, app.state.current_color, {}, start);
    for (const ToolbarItem& item : layout_toolbar(app))
        if (item.action.kind == ActionKind::Save) {
            app.tooltip_hover = TooltipItem{item.action, item.square};
            app.tooltip_hover_since = start - std::chrono::seconds(1);
        }
    app.pointer_x = 1500;
    app.pointer_y = 900;

    Pixmap frame{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x60)};
    const MonotonicInstant now = start + std::chrono::milliseconds(100);  // mid-animation
    std::vector<PixelRect> ink;
    for (auto _ : state) {
        Canvas canvas(engine(), frame);
        SipHasher13 record(0, 0);
        if (unchanged) {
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
}
void BM_ToolbarAndBubbles4K(benchmark::State& state) { draw_toolbar_and_bubbles(state, false); }
void BM_ToolbarAndBubbles4KUnchanged(benchmark::State& state) { draw_toolbar_and_bubbles(state, true); }
BENCHMARK(BM_ToolbarAndBubbles4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolbarAndBubbles4KUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
