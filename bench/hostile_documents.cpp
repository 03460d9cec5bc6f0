// Documents the format admits that cost the editor the most: each is written to a file,
// then opened by a fresh process held to two CPUs, which draws the first frame at 1080p
// (without a window), then one more whole frame, then the frame after its first object
// moved, then steady frames: the pointer hovering over the objects, a selection box and a
// rectangle drawn over them. Reported per document: the time from reading the file to the
// first frame, the two frames after it, the first and the mean of the others of each kind
// of steady frame (the box and the rectangle grow to nearly half the frame each way), the
// process's peak resident memory, and whether the document was refused (the time to the
// refusal then).
// QV_BENCH_HOSTILE_KEEP=FOLDER keeps each document there, to be opened by the program itself.
// Goals: the first frame within 3 s and 1 GB, or a refusal within 1 s; tens of
// milliseconds for a frame of 100,000 attached arrows.

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/editor/gestures.h"
#include "core/png/png_decoder.h"
#include "first_call.h"
#include "linux/editor/editor_app.h"
#include "linux/editor/editor_frame.h"
#include "linux/editor/editor_input.h"
#include "linux/launcher/open_document.h"
#include "raster/text/font_thread.h"
#include "support/hostile_documents.h"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;
constexpr const char* open_variable = "QV_BENCH_HOSTILE_OPEN";
constexpr const char* keep_variable = "QV_BENCH_HOSTILE_KEEP";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The peak of this process's own memory: unlike the resource usage, which keeps the
// parent's peak across the spawn, it starts afresh with the program.
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    return -1;
}

// In the child: opens the document as the editor does and prints
// "first_ms whole_frame_ms edit_frame_ms hover_first_ms hover_frame_ms marquee_first_ms
// marquee_frame_ms draw_first_ms draw_frame_ms peak_rss_mb refused".
[[noreturn]] void open_in_child(const char* path) {
    cpu_set_t allowed, two;
    CPU_ZERO(&two);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two), ++taken;
    sched_setaffinity(0, sizeof two, &two);
    // The document is read and checked before the editor starts, as the launcher does.
    const auto start = Clock::now();
    Result<DocumentToOpen> document = load_document(path);
    if (!document) {
        std::printf("%.1f 0 0 0 0 0 0 0 0 %.1f 1\n", ms_since(start), peak_rss_mb());
        std::fprintf(stderr, "%s\n", document.error().display().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    FontThread fonts = spawn_font_thread();
    const Scene& scene = document->scene;
    Result<BgraImage> image = read_png_bgra(document->frame_png, scene.frame_width, scene.frame_height);
    if (!image) std::_Exit(4);
    EditorApp app;
    app.text_engine.emplace(join_font_thread(std::move(fonts)));
    CaptureEdit edit = fresh_capture_edit(std::move(*image));
    edit.ui.state.objects = std::move(document->scene.objects);
    remeasure_text_objects(*app.text_engine, edit.ui.state.objects);
    edit.ui.state.background = scene.background;
    edit.ui.state.last_id = scene.last_id;
    edit.ui.region = scene.region;
    edit.ui.selecting_region = false;
    edit.ui.window_width = scene.frame_width;
    edit.ui.window_height = scene.frame_height;
    edit.ui.monitors = {{0, 0, double(scene.frame_width), double(scene.frame_height), 1.0}};
    app.edit = std::move(edit);
    if (!render_editor_frame(app)) std::_Exit(5);
    const double first = ms_since(start);
    app.frames.drawn = DrawnFrame{};
    const auto frame_start = Clock::now();
    if (!render_editor_frame(app)) std::_Exit(5);
    const double whole = ms_since(frame_start);
    // An edit: the first object moves a little.
    if (!app.edit.ui.state.objects.empty()) {
        std::visit(
            [](auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, Arrow>) kind.from.x += 5;
                if constexpr (std::is_same_v<Kind, Blur>) kind.x0 += 5;
                if constexpr (std::is_same_v<Kind, Stroke>) kind.points.front().x += 5;
                if constexpr (std::is_same_v<Kind, Text>) kind.at.x += 5;
            },
            app.edit.ui.state.objects.front().kind);
    }
    const auto edit_start = Clock::now();
    if (!render_editor_frame(app)) std::_Exit(5);
    const double edited = ms_since(edit_start);
    // Steady frames: each a pointer move, then the frame it asks for. The first of a run
    // (after the edit above) is timed apart: it may pay for what the others reuse.
    constexpr int steps = 8;
    const double w = app.edit.image.width, h = app.edit.image.height;
    struct Run {
        double first_ms = 0, mean_ms = 0;
    };
    auto time_frames = [&](auto&& step) {
        Run run;
        for (int k = 0; k <= steps; ++k) {
            const auto start = Clock::now();
            step(k);
            if (!render_editor_frame(app)) std::_Exit(5);
            (k == 0 ? run.first_ms : run.mean_ms) += ms_since(start);
        }
        run.mean_ms /= steps;
        return run;
    };
    EditorState& state = app.edit.ui.state;
    state.tool = Tool::Select;
    const Run hover = time_frames([&](int k) { handle_pointer_move(app, w * (0.3 + 0.05 * k), h * 0.4); });
    // A selection box: the objects cover the frame, so it is opened as a press on an empty
    // spot would open it.
    state.gesture = Gesture{.baseline = state.objects, .kind = gesture::Marquee{}, .press = {w * 0.2, h * 0.2}};
    const Run marquee = time_frames([&](int k) {
        state.gesture->latest = {w * (0.25 + 0.05 * k), h * (0.25 + 0.05 * k)};
        handle_pointer_move(app, state.gesture->latest.x, state.gesture->latest.y);
    });
    state.gesture.reset();
    state.tool = Tool::Rectangle;
    begin_gesture(state, false, false, false, w * 0.2, h * 0.2);
    const Run draw = time_frames([&](int k) { continue_gesture(state, w * (0.25 + 0.05 * k), h * (0.25 + 0.05 * k)); });
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f 0\n", first, whole, edited, hover.first_ms,
                hover.mean_ms, marquee.first_ms, marquee.mean_ms, draw.first_ms, draw.mean_ms, peak_rss_mb());
    std::fflush(stdout);
    std::_Exit(0);
}

const bool child = [] {
    if (const char* path = std::getenv(open_variable)) open_in_child(path);
    return false;
}();

// `whole_pixels`: stroke points rounded to whole pixels, as a pointer gives them, which
// makes the same stroke a file a quarter the size.
void BM_HostileDocument(benchmark::State& state, test::Hostile kind, std::uint64_t count, bool whole_pixels = false) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qv-bench-hostile-" + std::to_string(getpid()) + ".png");
    {
        Scene scene = test::hostile_scene(kind, count, 1920, 1080);
        if (whole_pixels)
            for (SceneObject& object : scene.objects)
                if (Stroke* stroke = std::get_if<Stroke>(&object.kind))
                    for (Point& p : stroke->points) p = {std::round(p.x), std::round(p.y)};
        const std::vector<std::uint8_t> bytes = test::hostile_document(scene);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        state.counters["file_mb"] = double(bytes.size()) / (1 << 20);
        // Kept for opening with the program itself, named after the benchmark.
        if (const char* folder = std::getenv(keep_variable)) {
            std::string name = test::hostile_name(kind, count) + (whole_pixels ? " in whole pixels" : "");
            std::replace(name.begin(), name.end(), ' ', '_');
            std::filesystem::copy_file(path, std::filesystem::path(folder) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    for (auto _ : state) {
        const std::optional<std::string> reply =
            bench::run_child_reply(std::string(open_variable) + "=" + path.string());
        double first = 0, frame = 0, edit = 0, hover_first = 0, hover = 0, marquee_first = 0, marquee = 0,
               draw_first = 0, draw = 0, rss = 0;
        int refused = 0;
        if (!reply ||
            std::sscanf(reply->c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d", &first, &frame, &edit,
                        &hover_first, &hover, &marquee_first, &marquee, &draw_first, &draw, &rss, &refused) != 11) {
            state.SkipWithError("the child run failed");
            break;
        }
        state.SetIterationTime(first / 1000);
        state.counters["first_frame_ms"] = first;
        state.counters["whole_frame_ms"] = frame;
        state.counters["edit_frame_ms"] = edit;
        state.counters["hover_first_ms"] = hover_first;
        state.counters["hover_frame_ms"] = hover;
        state.counters["marquee_first_ms"] = marquee_first;
        state.counters["marquee_frame_ms"] = marquee;
        state.counters["draw_first_ms"] = draw_first;
        state.counters["draw_frame_ms"] = draw;
        state.counters["peak_rss_mb"] = rss;
        state.counters["refused"] = refused;
    }
    std::filesystem::remove(path);
}

using test::Hostile;

struct Case {
    const char* name;
    Hostile kind;
    std::uint64_t count;
    bool whole_pixels = false;
};

const Case cases[] = {
    {"blur_over_frame_25", Hostile::BlurOverFrame, 25},
    {"blur_over_frame_50", Hostile::BlurOverFrame, 50},
    {"blur_over_frame_100", Hostile::BlurOverFrame, 100},
    {"blur_over_frame_200", Hostile::BlurOverFrame, 200},
    {"blur_over_frame_10000", Hostile::BlurOverFrame, 10'000},
    {"blur_over_frame_100000", Hostile::BlurOverFrame, 100'000},
    {"blur_stairs_14", Hostile::BlurStairs, 14},
    {"blur_stairs_100000", Hostile::BlurStairs, 100'000},
    {"stroke_50000", Hostile::Stroke, 50'000},
    {"scrawl_28000", Hostile::Scrawl, 28'000},
    {"scrawl_400000", Hostile::Scrawl, 400'000},
    {"stroke_400000", Hostile::Stroke, 400'000},
    {"stroke_1000000", Hostile::Stroke, 1'000'000},
    {"stroke_4000000", Hostile::Stroke, 4'000'000},
    {"pixel_stroke_400000", Hostile::Stroke, 400'000, true},
    {"pixel_stroke_1000000", Hostile::Stroke, 1'000'000, true},
    {"pixel_stroke_4000000", Hostile::Stroke, 4'000'000, true},
    {"zigzag_900", Hostile::Zigzag, 900},
    {"zigzag_4000000", Hostile::Zigzag, 4'000'000},
    {"chained_arrows_100000", Hostile::ChainedArrows, 100'000},
    {"texts_20", Hostile::Texts, 20},
    {"unique_texts_8", Hostile::UniqueTexts, 8},
    {"unique_texts_20", Hostile::UniqueTexts, 20},
    {"wrapped_texts_2", Hostile::WrappedTexts, 2},
    {"wrapped_texts_20", Hostile::WrappedTexts, 20},
    {"long_lines_2", Hostile::LongLines, 2},
    {"long_lines_20", Hostile::LongLines, 20},
    {"plain_long_lines_2", Hostile::PlainLongLines, 2},
    {"plain_long_lines_20", Hostile::PlainLongLines, 20},
    // Plain objects, as many as the format admits.
    {"rectangles_100000", Hostile::Rectangles, 100'000},
    {"ellipses_100000", Hostile::Ellipses, 100'000},
    {"lines_100000", Hostile::Lines, 100'000},
    {"letters_100000", Hostile::Letters, 100'000},
    {"numbers_100000", Hostile::Numbers, 100'000},
    {"rectangles_100001", Hostile::Rectangles, 100'001},
    {"holed_fills_100000", Hostile::HoledFills, 100'000},
};

const bool registered = [] {
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(
            ("BM_HostileDocument/" + std::string(c.name)).c_str(),
            [c](benchmark::State& state) { BM_HostileDocument(state, c.kind, c.count, c.whole_pixels); })
            ->UseManualTime()
            ->Iterations(1);
    return true;
}();

}  // namespace
