// Wrapping, laying out and drawing text, and drawing a frame's worth of primitives.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "raster/canvas/primitives.h"
#include "raster/scene/draw_scene_object.h"
#include "raster/text/draw_text.h"
#include "raster/text/font_thread.h"
#include "raster/text/long_text.h"
#include "raster/text/text_engine.h"
#include "raster/text/wrap_text.h"

namespace {

qv::TextEngine& engine() {
    static qv::TextEngine e = qv::join_font_thread(qv::spawn_font_thread());
    return e;
}

std::string prose(std::size_t length) {
    static const char* words[] = {"the",  "quick", "brown",       "fox",  "jumps",  "over",  "a",   "lazy",
                                  "dog,", "while", "annotations", "wrap", "inside", "their", "box."};
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) {
        text += words[(i * 7 + i / 3) % 15];
        text += (i % 41 == 40) ? '\n' : ' ';
    }
    text.resize(length);
    return text;
}

// A first wrap: a new text (or width) every iteration.
void BM_WrapFirst(benchmark::State& state) {
    const std::string text = prose(static_cast<std::size_t>(state.range(0)));
    double width = 400;
    for (auto _ : state) {
        width += 0.001;  // a new width: nothing memoised
        engine().wrap_memo->entries.clear();
        benchmark::DoNotOptimize(qv::wrap_text_lines(engine(), text, true, 24, width));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WrapFirst)->Arg(1000)->Arg(8000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// What a frame of an unchanged text box costs.
void BM_WrapRepeat(benchmark::State& state) {
    const std::string text = prose(static_cast<std::size_t>(state.range(0)));
    qv::wrap_text(engine(), text, 24, 400);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::wrap_text_lines(engine(), text, true, 24, 400));
        benchmark::DoNotOptimize(qv::wrap_text(engine(), text, 24, 400));
    }
}
BENCHMARK(BM_WrapRepeat)->Arg(2000)->Arg(8000)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// 1,000 short labels drawn; with argument 1 every label is laid out anew each frame, with
// 0 the layouts come from the cache as in an unchanged frame.
void BM_DrawLabels(benchmark::State& state) {
    qv::Pixmap pixmap{1920, 1080, std::vector<std::uint8_t>(std::size_t{1920} * 1080 * 4, 255)};
    std::vector<std::string> labels;
    for (int i = 0; i < 1000; ++i) labels.push_back("Label " + std::to_string(i));
    for (auto _ : state) {
        if (state.range(0)) engine().layout_cache.clear();
        qv::Canvas canvas(engine(), pixmap);
        for (int i = 0; i < 1000; ++i) {
            const double x = (i % 20) * 95.0 + 3.25, y = (i / 20) * 21.0;
            qv::draw_text(canvas, labels[static_cast<std::size_t>(i)], {x, y, x + 90, y + 20},
                          i % 2 ? qv::TextStyle::Interface : qv::TextStyle::Annotation, {1.0f, 20, 20, 20}, 14, {},
                          true);
        }
    }
}
BENCHMARK(BM_DrawLabels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Rotated annotation text goes through the rasteriser glyph by glyph.
void BM_DrawRotatedText(benchmark::State& state) {
    qv::Pixmap pixmap{800, 600, std::vector<std::uint8_t>(std::size_t{800} * 600 * 4, 255)};
    const float c = std::cos(0.4f), s = std::sin(0.4f);
    for (auto _ : state) {
        qv::Canvas canvas(engine(), pixmap);
        qv::draw_text(canvas, "A rotated annotation of some length", {100, 200, 1e9, 1e9}, qv::TextStyle::Annotation,
                      {1.0f, 200, 30, 30}, 32, qv::Transform{c, -s, s, c, 0, 0}, false);
    }
}
BENCHMARK(BM_DrawRotatedText)->Unit(benchmark::kMicrosecond);

// A 4K frame's worth of annotation shapes: rectangles, ellipses, lines and a fill with holes.
void BM_Primitives4K(benchmark::State& state) {
    qv::Pixmap pixmap{3840, 2160, std::vector<std::uint8_t>(std::size_t{3840} * 2160 * 4, 255)};
    const std::vector<qv::Point> hole{{1000, 600}, {1400, 600}, {1400, 900}, {1000, 900}};
    for (auto _ : state) {
        qv::Canvas canvas(engine(), pixmap);
        for (int i = 0; i < 40; ++i) {
            const double x = 60.0 + i * 90, y = 100.0 + (i % 7) * 250;
            qv::stroke_rect(canvas, {x, y, x + 300, y + 200}, {1.0f, 237, 79, 92}, 3);
            qv::stroke_ellipse(canvas, {1.0f, 40, 120, 230}, x + 150, y + 400, 140, 90, 4);
            qv::stroke_line(canvas, {1.0f, 20, 160, 60}, x, y + 700, x + 500, y + 1100, 5);
        }
        qv::fill_path_except(canvas, qv::rounded_rect_path(800, 400, 1800, 1200, 12), {&hole, 1}, {0.6f, 255, 230, 0});
        qv::fill_rect(canvas, {3000, 1800, 3600, 2100}, {1.0f, 30, 30, 30});
    }
}
BENCHMARK(BM_Primitives4K)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Measuring a long text once (every line shaped), as opening a document or the first frame
// of a pasted text does.
void BM_LayoutLongText(benchmark::State& state) {
    const std::string text = prose(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        engine().layout_cache.clear();
        engine().long_texts->entries.clear();
        engine().long_texts->bytes = 0;
        engine().long_texts->lines.clear();
        engine().long_texts->line_bytes = 0;
        benchmark::DoNotOptimize(qv::measure_text(engine(), text, qv::TextStyle::Annotation, 24));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LayoutLongText)->Arg(8000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// An unchanged frame of a wrapped text box holding 1 MiB of text on a 4K canvas, the box's
// top in view: wrapping comes from the memo, and only the lines in view are laid out.
void BM_TextBoxFrame(benchmark::State& state) {
    static qv::Pixmap pixmap{3840, 2160, std::vector<std::uint8_t>(std::size_t{3840} * 2160 * 4, 255)};
    qv::Text text;
    text.text = prose(static_cast<std::size_t>(state.range(0)));
    text.label = qv::LabelMode{qv::LabelKind::Wrap, 800};
    text.at = {100, 100};
    text.size = 24;
    const auto [w, h] = qv::wrap_text(engine(), text.text, text.size, 800);
    text.extent = {w, h};
    qv::SceneObject object;
    object.id = 1;
    object.kind = text;
    object.color = {250, 240, 200};
    for (auto _ : state) {
        qv::Canvas canvas(engine(), pixmap);
        qv::draw_scene_object(canvas, {&object, 1});
    }
}
BENCHMARK(BM_TextBoxFrame)->Arg(8000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Opening a document of twenty texts of 1 MiB each (plain texts, fitted boxes and wrapped
// boxes, some beyond the frame): every text measured as the editor measures a document's
// texts on opening, then the first frame at 1080p. The texts' lines repeat, so each line
// shapes (and breaks) once.
void BM_OpenLongTexts(benchmark::State& state) {
    static qv::Pixmap pixmap{1920, 1080, std::vector<std::uint8_t>(std::size_t{1920} * 1080 * 4, 255)};
    std::vector<qv::SceneObject> objects;
    const std::string body = prose(1 << 20);
    for (int i = 0; i < 20; ++i) {
        qv::Text text;
        text.text = body;
        text.text[static_cast<std::size_t>(i)] = static_cast<char>('a' + i);  // twenty different texts
        if (i % 3 == 1) text.label = qv::LabelMode{qv::LabelKind::Fit, 0};
        if (i % 3 == 2) text.label = qv::LabelMode{qv::LabelKind::Wrap, 600};
        text.at = {(i % 5) * 500.0 - 200, (i / 5) * 400.0 - 300};
        text.size = 16 + i;
        qv::SceneObject object;
        object.id = static_cast<std::uint64_t>(i + 1);
        object.kind = std::move(text);
        object.color = {250, 240, 200};
        objects.push_back(std::move(object));
    }
    for (auto _ : state) {
        engine().layout_cache.clear();
        engine().wrap_memo->entries.clear();
        engine().wrap_memo->bytes = 0;
        engine().long_texts->entries.clear();
        engine().long_texts->bytes = 0;
        engine().long_texts->lines.clear();
        engine().long_texts->line_bytes = 0;
        // As the editor opens a document: every text's lines shaped together, then each text
        // measured from what that made.
        std::vector<qv::WrapRequest> wraps;
        std::vector<qv::LongTextRequest> texts;
        for (const qv::SceneObject& object : objects) {
            const qv::Text& text = std::get<qv::Text>(object.kind);
            if (text.label && text.label->kind == qv::LabelKind::Wrap)
                wraps.push_back({text.text, text.size, text.label->wrap_width});
            else
                texts.push_back({text.text, qv::TextStyle::Annotation, text.size});
        }
        qv::prepare_wraps(engine(), wraps);
        qv::prepare_long_texts(engine(), texts);
        for (qv::SceneObject& object : objects) {
            qv::Text& text = std::get<qv::Text>(object.kind);
            const auto [w, h] = text.label && text.label->kind == qv::LabelKind::Wrap
                                    ? qv::wrap_text(engine(), text.text, text.size, text.label->wrap_width)
                                    : qv::measure_text(engine(), text.text, qv::TextStyle::Annotation, text.size);
            text.extent = {w, h};
        }
        qv::Canvas canvas(engine(), pixmap);
        qv::draw_scene_object(canvas, objects);
    }
}
BENCHMARK(BM_OpenLongTexts)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

}  // namespace
