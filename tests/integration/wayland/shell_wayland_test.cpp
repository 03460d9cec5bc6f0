#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/x11/shell_harness.h"
#include "linux/present/presenter.h"
#include "linux/shell/wayland/wayland_loop.h"
#include "support/environment.h"

namespace {

using namespace qv;
using namespace qv::shell;
using namespace std::chrono_literals;

std::unique_ptr<WaylandLoop> connect_to_sway() {
    EXPECT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    auto loop = WaylandLoop::connect();
    EXPECT_TRUE(loop) << loop.error().display();
    return loop ? std::move(*loop) : nullptr;
}

std::optional<Monitor> monitor_named(const EventLoop& loop, const std::string& name) {
    for (const Monitor& m : loop.monitors()) {
        if (m.name == name) return m;
    }
    return std::nullopt;
}

TEST(WaylandShell, MonitorsAreInPhysicalPixelsWithTheirScales) {
    auto loop = connect_to_sway();
    ASSERT_TRUE(loop);
    struct Expected {
        const char* name;
        std::int32_t x, y;
        std::uint32_t width, height;
        double scale;
    };
    // The second output sits at logical x 1920, which is physical 3840 at its scale.
    for (const Expected& e :
         {Expected{"HEADLESS-1", 0, 0, 1920, 1080, 1.0}, Expected{"HEADLESS-2", 3840, 0, 2560, 1440, 2.0}}) {
        std::optional<Monitor> m = monitor_named(*loop, e.name);
        ASSERT_TRUE(m) << e.name;
        EXPECT_EQ(m->x, e.x) << e.name;
        EXPECT_EQ(m->y, e.y) << e.name;
        EXPECT_EQ(m->width, e.width) << e.name;
        EXPECT_EQ(m->height, e.height) << e.name;
        EXPECT_EQ(m->scale, e.scale) << e.name;
        ASSERT_TRUE(m->mode) << e.name;
        EXPECT_EQ(m->mode->width, e.width) << e.name;
    }
}

// A full-screen window on an output shows the presented frame pixel for pixel at the
// output's native resolution, and a one-pixel change presented with a 1x1 damage shows.
void check_full_screen_present(const std::string& output_name) {
    SCOPED_TRACE(output_name);
    auto loop = connect_to_sway();
    ASSERT_TRUE(loop);
    std::optional<Monitor> monitor = monitor_named(*loop, output_name);
    ASSERT_TRUE(monitor);
    const int scale = static_cast<int>(monitor->scale);

    std::unique_ptr<Window> window;
    std::unique_ptr<Presenter> presenter;
    test::ScriptHandler script;
    int stage = 0;
    std::vector<std::uint32_t> frame;
    script.on_resumed = [&](EventLoop& l) {
        WindowAttributes attributes;
        attributes.title = "shell present test";
        attributes.decorations = false;
        attributes.full_screen = FullScreen{monitor->id};
        auto created = l.create_window(attributes);
        ASSERT_TRUE(created) << created.error().display();
        window = std::move(*created);
        auto made = create_presenter(l, *window);
        ASSERT_TRUE(made) << made.error().display();
        presenter = std::move(*made);
    };
    script.on_before_wait = [&](EventLoop& l) {
        if (!window || !presenter) return l.exit();
        const PhysicalSize size = window->inner_size();
        if (stage == 0) {
            if (size != PhysicalSize{monitor->width, monitor->height}) {
                // A frame must be shown before the compositor tells which output the surface is on.
                if (size.width != 0) {
                    ASSERT_TRUE(presenter->resize(size.width, size.height));
                    auto buffer = presenter->buffer();
                    ASSERT_TRUE(buffer);
                    ASSERT_TRUE(presenter->present({}));
                }
                l.wait_until(Clock::now() + 20ms);
                return;
            }
            EXPECT_EQ(window->scale_factor(), monitor->scale);
            ASSERT_TRUE(presenter->resize(size.width, size.height));
            auto buffer = presenter->buffer();
            ASSERT_TRUE(buffer);
            EXPECT_EQ(buffer->age, 0u);
            frame = test::test_pattern(size.width, size.height, 11);
            std::copy(frame.begin(), frame.end(), buffer->words);
            ASSERT_TRUE(presenter->present({0, 0, size.width, size.height}));
            stage = 1;
            l.wait_until(Clock::now() + 300ms);
            return;
        }
        if (stage == 1) {
            std::uint32_t w = 0, h = 0;
            std::vector<std::uint32_t> shown = test::read_wayland_output(output_name, scale, w, h);
            EXPECT_EQ(w, size.width);
            EXPECT_EQ(h, size.height);
            EXPECT_EQ(test::differences(shown, frame), std::vector<std::size_t>{});

            auto buffer = presenter->buffer();
            ASSERT_TRUE(buffer);
            // The compositor may still hold the frame just shown; a free older buffer says how old it is.
            ASSERT_LE(buffer->age, 2u);
            if (buffer->age != 1) std::copy(frame.begin(), frame.end(), buffer->words);
            // The compositor may take the whole of a new buffer, whatever the damage says:
            // what it must show is the buffer, one pixel changed.
            const std::size_t inside = 7 * std::size_t{size.width} + 5;
            buffer->words[inside] = frame[inside] ^ 0xffffff;
            ASSERT_TRUE(presenter->present({5, 7, 1, 1}));
            stage = 2;
            l.wait_until(Clock::now() + 300ms);
            return;
        }
        if (stage == 2) {
            std::uint32_t w = 0, h = 0;
            std::vector<std::uint32_t> shown = test::read_wayland_output(output_name, scale, w, h);
            const std::size_t inside = 7 * std::size_t{size.width} + 5;
            EXPECT_EQ(test::differences(shown, frame), std::vector<std::size_t>{inside});
            stage = 3;
            l.exit();
        }
    };
    Status run = loop->run(script);
    EXPECT_TRUE(run) << run.error().display();
    EXPECT_FALSE(script.timed_out) << "stage " << stage << " size " << (window ? window->inner_size().width : 0);
    EXPECT_EQ(stage, 3);
    presenter.reset();
    window.reset();
}

TEST(WaylandShell, FullScreenFrameReadsBackExactlyOnEachOutput) {
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) check_full_screen_present(output);
}

}  // namespace
