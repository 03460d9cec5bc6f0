// Edits of a large selection: a scene of `n` short arrows over a 1080p frame, each one's
// end attached to the next, all selected (the first object left out for restacking, which
// needs an object to move past), then one edit timed: the selection box that selects them
// all, a drag of the selection (one pointer move), a keyboard nudge, a resize and a turn by
// a handle, a colour, Page Up to the top, copy, paste and delete. Each edit runs on a fresh
// copy of the scene; the copy is not timed.
// Goal: each edit linear or n log n in the objects: ten times the arrows, about ten times
// the time (a drag of 100,000 took 26 s when every object scanned the selection and the scene).
// Run on two CPUs: `taskset -c 0,1 build/bench/bench_selection`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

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

}  // namespace
