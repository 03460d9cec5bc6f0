// Edits of a large selection: a scene of `n` short arrows over a 1080p frame, each one's
// end attached to the next, all selected (the first object left out for restacking, which
// needs an object to move past), then one edit timed: the selection box that selects them
// all, a drag of the selection (one pointer move), a keyboard nudge, a resize and a turn by
// a handle, a colour, Page Up to the top, copy, paste and delete. Each edit runs on a fresh
// copy of the scene; the copy is not timed.
// Goal: each edit linear or n log n in the objects: ten times the arrows, about ten times
// the time (a drag of 100,000 took 26 s when every object scanned the selection and the scene).
// Then passes over a large document that are no edit of the selection: a drag of the eraser
// across a field of `n` small shapes and strokes (one gesture of 64 pointer moves), and fills
// and a hover over `n` nested shapes, each filled with a region holed by the top one (itself
// unfilled, so that every shape's region is looked at and its hole is the farthest away), and a fill of the background
// around them all, which replaces a background entry holed by every shape.
// Run on two CPUs: `taskset -c 0,1 build/bench/bench_selection`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/editor/erase.h"
#include "core/editor/fill.h"
#include "core/editor/gestures.h"
#include "core/editor/hit_test.h"
#include "core/editor/selection_edits.h"
#include "linux/editor/editor_paste.h"
#include "support/hostile_documents.h"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;
constexpr double frame_w = 1920, frame_h = 1080;

enum class Edit : std::uint8_t { Marquee, Drag, Nudge, Resize, Rotate, Recolour, Restack, Copy, Paste, Delete };

EditorState chained_arrows_selected(std::uint64_t n) {
    Scene scene = test::hostile_scene(test::Hostile::ChainedArrows, n, std::uint32_t(frame_w), std::uint32_t(frame_h));
    EditorState state;
    state.objects = std::move(scene.objects);
    state.last_id = scene.last_id;
    state.tool = Tool::Select;
    for (const SceneObject& o : state.objects) state.selected_ids.push_back(o.id);
    return state;
}

// A gesture pressed at `press`, as the editor's press would leave it.
void press(EditorState& state, GestureKind kind, Point at) {
    state.gesture = Gesture{.baseline = clone_objects(state.objects), .kind = kind, .press = at, .latest = at};
}

void run_edit(EditorState& state, Edit edit, const std::vector<SceneObject>& clipboard) {
    switch (edit) {
        case Edit::Marquee:
            state.selected_ids.clear();
            press(state, gesture::Marquee{}, {-10, -10});
            state.gesture->latest = {frame_w + 10, frame_h + 10};
            finish_gesture(state);
            break;
        case Edit::Drag:
            continue_gesture(state, 130, 120);
            break;
        case Edit::Nudge:
            move_selection(state, 1, 0);
            break;
        case Edit::Resize:
        case Edit::Rotate:
            continue_gesture(state, frame_w * 0.8, frame_h * 0.7);
            break;
        case Edit::Recolour:
            state.current_color = {1, 2, 3};
            apply_color_to_selection(state);
            break;
        case Edit::Restack:
            reorder_selection(state, false, true);
            break;
        case Edit::Copy:
            benchmark::DoNotOptimize(copy_selected_objects(state));
            break;
        case Edit::Paste: {
            std::uint32_t pastes = 0;
            paste_objects(state, clipboard, pastes);
            break;
        }
        case Edit::Delete:
            delete_selection(state);
            break;
    }
}

void BM_SelectionEdit(benchmark::State& bench, Edit edit) {
    const std::uint64_t n = std::uint64_t(bench.range(0));
    EditorState scene = chained_arrows_selected(n);
    if (edit == Edit::Restack) scene.selected_ids.erase(scene.selected_ids.begin());
    for (auto _ : bench) {
        EditorState state = scene;
        state.objects = clone_objects(scene.objects);
        // The gestures start as a press on a handle or on the selection would start them.
        if (edit == Edit::Drag) press(state, gesture::Move{}, {100, 100});
        if (edit == Edit::Resize) {
            const Box frame = *selection_frame(state);
            press(state, gesture::Resize{{frame.x0, frame.y0}, {frame.x1, frame.y1}, frame}, {frame.x1, frame.y1});
        }
        if (edit == Edit::Rotate) {
            const Box frame = *selection_frame(state);
            press(state, gesture::Rotate{box_centre(frame)}, {box_centre(frame).x, frame.y0 - 28});
        }
        std::vector<SceneObject> clipboard;
        if (edit == Edit::Paste) clipboard = copy_selected_objects(state);
        const auto start = Clock::now();
        run_edit(state, edit, clipboard);
        bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(state.objects.data());
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    for (std::int64_t n : {1'000, 10'000, 100'000}) b->Arg(n);
}

BENCHMARK_CAPTURE(BM_SelectionEdit, marquee, Edit::Marquee)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, drag, Edit::Drag)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, nudge, Edit::Nudge)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, resize, Edit::Resize)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, rotate, Edit::Rotate)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, recolour, Edit::Recolour)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, restack, Edit::Restack)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, copy, Edit::Copy)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, paste, Edit::Paste)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SelectionEdit, delete, Edit::Delete)->Apply(sizes);

// Shapes and short strokes in a grid over the frame, about square cells.
EditorState shapes_and_strokes(std::uint64_t n) {
    EditorState state;
    const auto columns = std::uint64_t(std::ceil(std::sqrt(double(n) * frame_w / frame_h)));
    const std::uint64_t rows = (n + columns - 1) / columns;
    const double cell_w = frame_w / double(columns), cell_h = frame_h / double(rows);
    for (std::uint64_t k = 0; k < n; ++k) {
        const double x = cell_w * double(k % columns), y = cell_h * double(k / columns);
        SceneObject o{.id = k + 1, .width = 2};
        if (k % 2 == 0) {
            o.kind = Rectangle{x + 1, y + 1, x + cell_w * 0.6, y + cell_h * 0.6};
        } else {
            o.kind = Stroke{.points = {{x, y}, {x + cell_w * 0.5, y + cell_h * 0.7}, {x + cell_w * 0.9, y}}};
        }
        state.objects.push_back(std::move(o));
    }
    state.last_id = n;
    state.eraser_size = 24;
    state.tool = Tool::Eraser;
    return state;
}

void BM_EraserDrag(benchmark::State& bench) {
    const EditorState scene = shapes_and_strokes(std::uint64_t(bench.range(0)));
    for (auto _ : bench) {
        EditorState state = scene;
        state.objects = clone_objects(scene.objects);
        press(state, gesture::Erase{}, {0, 0});
        const auto start = Clock::now();
        // Down and up the frame in a zigzag, every move about 140 pixels.
        for (int k = 1; k <= 64; ++k)
            continue_gesture(state, frame_w * k / 64.0, k % 2 ? frame_h * 0.9 : frame_h * 0.1);
        bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(state.objects.data());
    }
}

enum class FillPass : std::uint8_t { Fill, Clear, Hover, Background };

EditorState nested_fills(std::uint64_t n) {
    EditorState state;
    for (std::uint64_t k = 0; k < n; ++k) {
        const double half = 500.0 - 480.0 * double(k) / double(n);
        SceneObject o{.id = k + 1, .kind = Rectangle{960 - half, 540 - half / 2, 960 + half, 540 + half / 2}};
        if (k + 1 < n) o.fill.push_back({{10, 20, 30}, {n}});
        state.objects.push_back(std::move(o));
    }
    state.last_id = n;
    std::vector<std::uint64_t> all;
    for (const SceneObject& o : state.objects) all.push_back(o.id);
    state.background.push_back({{10, 20, 30}, std::move(all)});
    state.current_color = {200, 100, 0};
    state.tool = Tool::Select;
    return state;
}

void BM_Fill(benchmark::State& bench, FillPass pass) {
    const EditorState scene = nested_fills(std::uint64_t(bench.range(0)));
    for (auto _ : bench) {
        EditorState state = scene;
        state.objects = clone_objects(scene.objects);
        const auto start = Clock::now();
        switch (pass) {
            case FillPass::Fill:
                fill_at(state, false, {960, 540});
                break;
            case FillPass::Clear:
                fill_at(state, true, {960, 540});
                break;
            case FillPass::Hover:
                benchmark::DoNotOptimize(object_at(state, {960, 540}));
                break;
            case FillPass::Background:
                fill_at(state, false, {5, 5});
                break;
        }
        bench.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(state.objects.data());
    }
}

BENCHMARK(BM_EraserDrag)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Fill, fill, FillPass::Fill)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Fill, clear, FillPass::Clear)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Fill, hover, FillPass::Hover)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Fill, background, FillPass::Background)->Apply(sizes);

}  // namespace
