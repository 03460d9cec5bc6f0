// A frame drawn from nothing is painted in bands on several threads: it must be the frame
// one thread draws, byte for byte, whatever cuts the bands and however many threads run.

#include <sched.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/editor/editor_fixture.h"
#include "linux/editor/editor_input.h"
#include "support/crowded_scene.h"

namespace qv {
namespace editor_frame_bands_test {

using namespace test;

// The frame drawn from nothing with the calling thread's CPUs as they are.
Pixmap frame_from_nothing(Editor& e) {
    e.app.frames.drawn = DrawnFrame{};
    return e.frame();
}

std::size_t differing_pixels(const Pixmap& a, const Pixmap& b) {
    if (a.pixels.size() != b.pixels.size()) return std::max(a.pixels.size(), b.pixels.size()) / 4;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        differ += std::memcmp(a.pixels.data() + i, b.pixels.data() + i, 4) != 0;
    return differ;
}

// Runs the calling thread on one of its CPUs while alive, so a frame is drawn on one
// thread: the plain pass over the whole frame, every text with the editor's own engine.
struct OneCpu {
    cpu_set_t saved;
    bool several = false;
    OneCpu() {
        if (sched_getaffinity(0, sizeof saved, &saved) != 0 || CPU_COUNT(&saved) < 2) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        int cpu = 0;
        while (!CPU_ISSET(cpu, &saved)) ++cpu;
        CPU_SET(cpu, &one);
        several = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCpu() {
        if (several) sched_setaffinity(0, sizeof saved, &saved);
    }
};

bool several_cpus() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
}

// The frame from nothing drawn on one thread, then in bands twice (the helper engines that
// draw texts on the pool cold, then with their caches warm): all the same, byte for byte.
void expect_banded_frames_are_the_one_thread_frame(Editor& e) {
    Pixmap one_thread;
    {
        const OneCpu one;
        ASSERT_TRUE(one.several);
        one_thread = frame_from_nothing(e);
    }
    for (const char* pass : {"cold helpers", "warm helpers"}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(differing_pixels(frame_from_nothing(e), one_thread), 0u)
            << "pixels differ from the frame drawn on one thread";
    }
}

TEST(EditorFrameBands, AFrameFromNothingIsTheOneThreadFrame) {
    if (!several_cpus()) GTEST_SKIP() << "one CPU: every frame is drawn on one thread";
    struct Case {
        std::uint32_t width, height;
    };
    for (const Case c : {Case{1920, 1080}, Case{1023, 767}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Editor e(c.width, c.height);
        e.app.frames.caret_blink.period.reset();
        // A capture with detail everywhere, so that a pixel painted twice or not at all shows.
        std::vector<std::uint8_t>& capture = e.app.edit.image.pixels;
        for (std::size_t i = 0; i < capture.size(); ++i) capture[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7 / 5 % 251);
        e.app.edit.ui.region = Box{40.5, 30.25, c.width - 50.75, c.height - 20.5};

        // Hair-thin lines every few rows, so that wherever the bands are cut some lie on the cut.
        std::vector<std::uint32_t> rows;
        for (std::uint32_t y = 5; y < c.height; y += 11) rows.push_back(y);
        std::vector<SceneObject>& objects = e.state().objects;
        objects = crowded_scene(c.width, c.height, rows);
        std::uint64_t id = objects.size() + 1;
        // The background fill with holes cut by some shapes, and two blur regions across many rows.
        FillEntry background{{0xF5, 0xF5, 0xF8}, {}};
        for (const SceneObject& o : objects)
            if (std::holds_alternative<Ellipse>(o.kind) && o.id % 4 == 1) background.ids.push_back(o.id);
        ASSERT_FALSE(background.ids.empty());
        e.state().background = {background};
        objects.insert(
            objects.begin() + 10,
            SceneObject{.id = id++, .kind = Blur{c.width * 0.1, c.height * 0.15, c.width * 0.4, c.height * 0.8}});
        objects.push_back(SceneObject{.id = id++, .kind = Blur{c.width * 0.6, 3.5, c.width * 0.9, c.height - 3.5}});
        e.state().last_id = id;
        expect_banded_frames_are_the_one_thread_frame(e);
    }
}

// Texts are drawn in the bands too, each thread with text machinery of its own (fonts,
// layouts, glyphs and wrapping kept apart from the editor's): they must draw every text as
// the editor's engine does over the whole frame.
TEST(EditorFrameBands, TextsDrawnInBandsAreTheOneThreadTexts) {
    if (!several_cpus()) GTEST_SKIP() << "one CPU: every frame is drawn on one thread";
    const std::uint32_t w = 1280, h = 720;
    using Objects = std::vector<SceneObject>;
    auto text = [](std::string body, Point at, double size, std::optional<LabelMode> label = std::nullopt,
                   double rotation = 0, Rgb color = {20, 90, 200}) {
        return SceneObject{.kind = Text{.label = label, .text = std::move(body), .at = at, .size = size},
                           .color = color,
                           .rotation = rotation};
    };
    const LabelMode fit{LabelKind::Fit, 0};
    auto wrap = [](double width) { return LabelMode{LabelKind::Wrap, width}; };
    const std::vector<std::string> scripts = {
        "Latin ñ é ß fi ffl",         "עברית: שלום עולם 123", "مرحبا بالعالم",
        "中文汉字 日本語かな 한국어", "தமிழ் हिन्दी ภาษาไทย",   "emoji 😀🎉 ☺★♞ and ￿ unknown",
        "mixed abc אבג 中 😀 دو",
    };
    std::string prose;
    for (int i = 0; i < 60; ++i) prose += "Words that wrap across the box, line after line " + std::to_string(i) + ". ";
    std::string many_lines;
    for (int i = 0; i < 120; ++i) many_lines += "line " + std::to_string(i) + " of many\n";
    // Beyond the length at which a text is drawn alone on the editor's thread.
    std::string long_text;
    while (long_text.size() < (80u << 10)) long_text += "A long text, drawn whole on one thread; ";
    std::string long_lines;
    while (long_lines.size() < (80u << 10)) long_lines += std::string(3000, 'x') + " wrapped\n";

    struct Case {
        std::string what;
        std::function<Objects()> scene;
    };
    const std::vector<Case> cases = {
        {"scripts, plain, in boxes, wrapped and turned",
         [&] {
             Objects o;
             for (std::size_t i = 0; i < scripts.size(); ++i) {
                 const double y = 10 + 95.0 * i;
                 o.push_back(text(scripts[i], {10, y}, 13 + 7.0 * i));
                 o.push_back(text(scripts[i], {420, y}, 18, fit, 0, {250, 220, 40}));
                 o.push_back(text(scripts[i] + " " + scripts[(i + 3) % scripts.size()], {700, y}, 16, wrap(140)));
                 o.push_back(text(scripts[i], {1000, y + 20}, 20, fit, 0.2 + 0.4 * i));
             }
             return o;
         }},
        {"texts over and under shapes, blur, fills and a highlighter",
         [&] {
             Objects o;
             for (int i = 0; i < 6; ++i) {
                 const double x = 60 + 200.0 * i, y = 80 + 90.0 * i;
                 o.push_back(SceneObject{.kind = Rectangle{x - 20, y - 20, x + 180, y + 90},
                                         .color = {200, 40, 40},
                                         .fill = {FillEntry{{240, 240, 200}, {}}}});
                 o.push_back(text("Over a fill " + std::to_string(i), {x, y}, 24));
                 o.push_back(SceneObject{.kind = Ellipse{x + 40, y - 30, x + 200, y + 60}, .color = {10, 160, 60}});
                 o.push_back(text(scripts[i % scripts.size()], {x + 10, y + 40}, 18, fit));
                 o.push_back(
                     SceneObject{.kind = Stroke{{{x - 30, y + 10}, {x + 80, y + 14}, {x + 190, y + 8}}, {}, true},
                                 .color = {255, 230, 0},
                                 .width = 18});
             }
             o.push_back(SceneObject{.kind = Blur{300, 100, 700, 500}});
             o.push_back(text("Above the blur", {320, 300}, 40));
             o.push_back(SceneObject{
                 .kind = Arrow{.from = {10, 700}, .to = {1270, 5}, .head = true}, .color = {0, 0, 0}, .width = 6});
             return o;
         }},
        {"texts across band boundaries and across every band",
         [&] {
             Objects o;
             o.push_back(text("Tall", {100, 150}, 300));
             o.push_back(text(many_lines, {700, -40}, 14));
             o.push_back(text(prose, {900, 5}, 15, wrap(300)));
             o.push_back(text(scripts[3] + "\n" + scripts[1], {40, 500}, 90, fit, 0.7));
             for (int i = 0; i < 40; ++i) o.push_back(text("row " + std::to_string(i), {500, 17.97 * i}, 17.5 + i % 3));
             return o;
         }},
        {"zero size, empty, off the frame and huge",
         [&] {
             Objects o;
             o.push_back(text("zero", {50, 50}, 0));
             o.push_back(text("", {60, 60}, 20));
             o.push_back(text("", {60, 90}, 20, fit));
             o.push_back(text("far away", {-50000, -50000}, 30));
             o.push_back(text("right of the frame", {w + 20.0, 300}, 30, fit));
             o.push_back(text("half in, half out", {-60, h - 12.0}, 30));
             o.push_back(text("below", {300, h + 400.0}, 30, wrap(100)));
             o.push_back(text("W", {200, -900}, 4000));
             o.push_back(text("Huge box", {-3000, -3000}, 2500, fit, 0.3));
             o.push_back(text(prose, {400, 400}, 12, wrap(0)));
             return o;
         }},
        {"long texts drawn alone among texts drawn in bands",
         [&] {
             Objects o;
             o.push_back(text("below the long ones", {20, 20}, 30));
             o.push_back(text(long_text, {0, 100}, 14, wrap(600)));
             o.push_back(SceneObject{.kind = Rectangle{100, 150, 900, 400}, .color = {90, 10, 200}});
             o.push_back(text(long_lines, {-200, 300}, 13));
             o.push_back(text(long_lines, {650, 20}, 13, wrap(500)));
             o.push_back(text("above them " + scripts[6], {30, 600}, 40, fit));
             return o;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e(w, h);
        e.app.frames.caret_blink.period.reset();
        std::vector<std::uint8_t>& capture = e.app.edit.image.pixels;
        for (std::size_t i = 0; i < capture.size(); ++i) capture[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7 / 5 % 251);
        e.app.edit.ui.region = Box{0, 0, double(w), double(h)};
        Objects objects = c.scene();
        for (SceneObject& o : objects) o.id = ++e.state().last_id;
        remeasure_text_objects(*e.app.text_engine, objects);
        e.state().objects = std::move(objects);
        expect_banded_frames_are_the_one_thread_frame(e);
    }
}

}  // namespace editor_frame_bands_test
}  // namespace qv
