// A frame drawn from nothing is painted in bands on several threads: it must be the frame
// one thread draws, byte for byte, whatever cuts the bands and however many threads run.

#include <sched.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/editor/editor_fixture.h"
#include "support/crowded_scene.h"

namespace qv {
namespace editor_frame_bands_test {

using namespace test;

// The frame drawn from nothing with the calling thread's CPUs as they are.
Pixmap frame_from_nothing(Editor& e) {
    e.app.frames.drawn = DrawnFrame{};
    return e.frame();
}

TEST(EditorFrameBands, AFrameFromNothingIsTheOneThreadFrame) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one CPU: every frame is drawn on one thread";
    cpu_set_t one;
    CPU_ZERO(&one);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &saved)) ++cpu;
    CPU_SET(cpu, &one);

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

        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const Pixmap one_thread = frame_from_nothing(e);
        ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
        const Pixmap banded = frame_from_nothing(e);
        ASSERT_EQ(banded.pixels.size(), one_thread.pixels.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < banded.pixels.size(); i += 4)
            differ += std::memcmp(banded.pixels.data() + i, one_thread.pixels.data() + i, 4) != 0;
        EXPECT_EQ(differ, 0u) << "pixels differ from the frame drawn on one thread";
    }
}

}  // namespace editor_frame_bands_test
}  // namespace qv
