#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/present/presenter.h"
#include "linux/shell/event_loop_ahead.h"
#include "linux/shell/wayland/wayland_loop.h"
#include "support/desktop/child_process.h"
#include "support/desktop/screen.h"
#include "support/desktop/shell_script.h"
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
    Clock::time_point stage_end;
    std::vector<std::uint32_t> frame;
    script.on_resumed = [&](EventLoop& l) {
        test::open_presented_window(l, monitor->id, "shell present test", window, presenter);
    };
    script.on_before_wait = [&](EventLoop& l) {
        if (!window || !presenter) return l.exit();
        const PhysicalSize size = window->inner_size();
        if (stage == 0) {
            if (size != PhysicalSize{monitor->width, monitor->height}) {
                // A frame must be shown before the compositor tells which output the surface is on.
                if (size.width != 0) {
                    ASSERT_TRUE(presenter->resize(size.width, size.height));
                    auto buffer = presenter->acquire_buffer();
                    ASSERT_TRUE(buffer);
                    ASSERT_TRUE(presenter->present({}));
                }
                l.wait_until(Clock::now() + 20ms);
                return;
            }
            EXPECT_EQ(window->scale_factor(), monitor->scale);
            ASSERT_TRUE(presenter->resize(size.width, size.height));
            auto buffer = presenter->acquire_buffer();
            ASSERT_TRUE(buffer);
            EXPECT_EQ(buffer->age, 0u);
            frame = test::test_pattern(size.width, size.height, 11);
            std::copy(frame.begin(), frame.end(), buffer->words.data());
            ASSERT_TRUE(presenter->present({0, 0, size.width, size.height}));
            stage = 1;
            stage_end = Clock::now() + 10s;
            return l.wait_until(Clock::now() + 20ms);
        }
        // Each later stage reads the output until it shows what is expected, or its time
        // is up and the last reading is checked.
        std::uint32_t w = 0, h = 0;
        std::vector<std::uint32_t> shown = test::read_wayland_output(output_name, scale, w, h);
        const std::size_t inside = 7 * std::size_t{size.width} + 5;
        const std::vector<std::size_t> expected =
            stage == 1 ? std::vector<std::size_t>{} : std::vector<std::size_t>{inside};
        if (test::differences(shown, frame) != expected && Clock::now() < stage_end) {
            return l.wait_until(Clock::now() + 50ms);
        }
        EXPECT_EQ(w, size.width);
        EXPECT_EQ(h, size.height);
        EXPECT_EQ(test::differences(shown, frame), expected) << "stage " << stage;
        if (stage == 1) {
            auto buffer = presenter->acquire_buffer();
            ASSERT_TRUE(buffer);
            // The compositor may still hold the frame just shown; a free older buffer says how old it is.
            ASSERT_LE(buffer->age, 2u);
            if (buffer->age != 1) std::copy(frame.begin(), frame.end(), buffer->words.data());
            // The compositor may take the whole of a new buffer, whatever the damage says:
            // what it must show is the buffer, one pixel changed.
            buffer->words[inside] = frame[inside] ^ 0xffffff;
            ASSERT_TRUE(presenter->present({5, 7, 1, 1}));
            stage = 2;
            stage_end = Clock::now() + 10s;
            return l.wait_until(Clock::now() + 20ms);
        }
        stage = 3;
        l.exit();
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

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include "integration/wayland/virtual_pointer.h"
#include "raster/cursor/cursor_image.h"

namespace {

using qv::test::VirtualPointer;

// Runs `drive` once the full-screen window on `output_name` shows a frame, then collects
// the events that arrive until `drive` reports it is done and every expected event has
// come, or ten seconds more have passed.
std::vector<WindowEvent> events_while(const std::string& output_name, const std::vector<test::Expectation>& expected,
                                      const std::function<bool(EventLoop&, Window&)>& drive) {
    std::vector<WindowEvent> events;
    auto loop = connect_to_sway();
    if (!loop) return events;
    std::optional<Monitor> monitor = monitor_named(*loop, output_name);
    EXPECT_TRUE(monitor);
    if (!monitor) return events;
    std::unique_ptr<Window> window;
    std::unique_ptr<Presenter> presenter;
    std::optional<Clock::time_point> finished;
    bool shown = false;
    test::ScriptHandler script;
    script.on_resumed = [&](EventLoop& l) {
        test::open_presented_window(l, monitor->id, "shell input test", window, presenter);
    };
    script.on_event = [&](EventLoop&, WindowId, const WindowEvent& e) {
        if (!std::holds_alternative<RedrawRequested>(e)) events.push_back(e);
    };
    script.on_before_wait = [&](EventLoop& l) {
        if (!window || !presenter) return l.exit();
        const PhysicalSize size = window->inner_size();
        if (!shown) {
            ASSERT_TRUE(presenter->resize(size.width, size.height));
            auto buffer = presenter->acquire_buffer();
            ASSERT_TRUE(buffer);
            std::fill(buffer->words.begin(), buffer->words.end(), 0x336699u);
            ASSERT_TRUE(presenter->present({}));
            if (size == PhysicalSize{monitor->width, monitor->height}) shown = true;
            l.wait_until(Clock::now() + 100ms);
            return;
        }
        if (!finished && drive(l, *window)) finished = Clock::now();
        if (finished && test::unmatched_in_order(events, expected).empty()) return l.exit();
        if (finished && Clock::now() > *finished + 10s) return l.exit();
        l.wait_until(Clock::now() + 20ms);
    };
    Status run = loop->run(script);
    EXPECT_TRUE(run) << run.error().display();
    EXPECT_FALSE(script.timed_out);
    presenter.reset();
    window.reset();
    return events;
}

// The layout's logical extent: HEADLESS-1 (1920 x 1080) and HEADLESS-2 (1280 x 720) side by side.
constexpr std::uint32_t layout_width = 3200, layout_height = 1080;

TEST(WaylandShell, VirtualPointerArrivesInPhysicalPixels) {
    struct Case {
        const char* output;
        std::uint32_t logical_x, logical_y;  // in the layout
        double x, y;                         // expected, in window pixels
    };
    for (const Case& c : {Case{"HEADLESS-1", 300, 200, 300, 200}, Case{"HEADLESS-2", 1920 + 100, 50, 200, 100}}) {
        SCOPED_TRACE(c.output);
        VirtualPointer pointer;
        ASSERT_TRUE(pointer.ready());
        int step = 0;
        const std::vector<test::Expectation> expected = {
            test::pointer_at(c.x, c.y),
            test::button(PointerButton::Left, true),
            test::button(PointerButton::Left, false),
            test::button(PointerButton::Right, true),
            test::button(PointerButton::Right, false),
            test::wheel_lines(1),
            test::wheel_lines(-2),
        };
        std::vector<WindowEvent> events = events_while(c.output, expected, [&](EventLoop& l, Window& window) {
            // The seat gains its pointer when the device appears; give the loop one turn first.
            if (step++ == 0) return false;
            pointer.move_to(c.logical_x, c.logical_y, layout_width, layout_height);
            // Cursors of the theme and of our own pixels, at the window's scale, while the
            // pointer is over the window; a protocol error would end the loop with an error.
            window.set_cursor(NamedCursor::Crosshair);
            std::optional<CursorImage> image = build_cursor_images(window.scale_factor());
            EXPECT_TRUE(image);
            if (image) {
                auto cursor =
                    l.create_custom_cursor(image->pixels, image->side, image->side, image->hot_x, image->hot_y);
                EXPECT_TRUE(cursor);
                if (cursor) window.set_custom_cursor(*cursor);
            }
            pointer.click(BTN_LEFT);
            pointer.click(BTN_RIGHT);
            pointer.wheel(-1);
            pointer.wheel(2);
            return true;
        });
        EXPECT_EQ(test::unmatched_in_order(events, expected), std::vector<std::string>{});
    }
}

TEST(WaylandShell, KeysTypedWithWtypeArriveAsEvents) {
    // sway gives new windows the keyboard only on the focused output; earlier tests may
    // have left the focus on the other one.
    int status = -1;
    test::run_capture("swaymsg focus output HEADLESS-1", &status);
    ASSERT_EQ(status, 0);
    std::unique_ptr<test::BackgroundCommand> command;
    const std::vector<test::Expectation> expected = {
        test::typed("a", "a"),
        test::typed("5", "5"),
        test::named_key_press(NamedKey::Escape),
        test::modifiers_become({.shift = true}),
        test::modifiers_become({}),
        test::modifiers_become({.ctrl = true}),
        test::key_press("a with Ctrl keeps its logical key",
                        [](const KeyInput& k) { return k.logical.characters == "a"; }),
        test::modifiers_become({}),
        test::named_key_press(NamedKey::F2),
        test::named_key_press(NamedKey::Enter),
        test::key_press("typed non-ASCII text", [](const KeyInput& k) { return k.text == "é"; }),
        test::key_press("b held down", [](const KeyInput& k) { return k.text == "b" && !k.repeat; }),
        // The compositor only says how keys repeat; the shell repeats them itself.
        test::key_press("b repeating", [](const KeyInput& k) { return k.text == "b" && k.repeat; }),
    };
    std::vector<WindowEvent> events = events_while("HEADLESS-1", expected, [&](EventLoop&, Window&) {
        if (!command) {
            // wtype brings the seat's keyboard with it: the pause lets the window get it first.
            command = std::make_unique<test::BackgroundCommand>(
                "wtype -s 300 -d 20 a 5 -k Escape -M shift 5 -m shift -M ctrl a -m ctrl -k F2 -k Return 'é' -P b -s "
                "900 -p b");
        }
        return command->done();
    });
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status(), 0);
    EXPECT_EQ(test::unmatched_in_order(events, expected), std::vector<std::string>{});
}

// The editor's loop is connected on another thread while the screenshot is taken, and
// then runs on the main one: its window is configured, shown and placed from there. The
// monitors are told on the connecting thread, before the loop is taken.
TEST(WaylandShell, ALoopConnectedAheadOnAnotherThreadRunsOnThisOne) {
    std::vector<std::string> told;
    Ahead<std::unique_ptr<EventLoop>> ahead = connect_event_loop_ahead([&](const std::vector<Monitor>& monitors) {
        for (const Monitor& m : monitors) told.push_back(m.name + " " + std::to_string(m.width));
    });
    Result<std::unique_ptr<EventLoop>> loop = ahead.take();
    ASSERT_TRUE(loop) << loop.error().display();
    ASSERT_EQ((*loop)->backend(), Backend::Wayland);
    std::vector<std::string> reported;
    for (const Monitor& m : (*loop)->monitors()) reported.push_back(m.name + " " + std::to_string(m.width));
    EXPECT_EQ(told, reported);
    EXPECT_EQ(told.size(), 2u);
    std::optional<Monitor> monitor = monitor_named(**loop, "HEADLESS-1");
    ASSERT_TRUE(monitor);

    std::unique_ptr<Window> window;
    std::unique_ptr<Presenter> presenter;
    test::ScriptHandler script;
    std::optional<Monitor> entered;
    script.on_resumed = [&](EventLoop& l) {
        test::open_presented_window(l, monitor->id, "loop ahead test", window, presenter);
    };
    script.on_before_wait = [&](EventLoop& l) {
        if (!window || !presenter) return l.exit();
        entered = window->current_monitor();
        if (entered) return l.exit();
        // The surface enters its output once it shows a frame.
        const PhysicalSize size = window->inner_size();
        if (size.width != 0) {
            ASSERT_TRUE(presenter->resize(size.width, size.height));
            auto buffer = presenter->acquire_buffer();
            ASSERT_TRUE(buffer);
            std::fill(buffer->words.begin(), buffer->words.end(), 0x336699u);
            ASSERT_TRUE(presenter->present({}));
        }
        l.wait_until(Clock::now() + 20ms);
    };
    Status run = (*loop)->run(script);
    EXPECT_TRUE(run) << run.error().display();
    EXPECT_FALSE(script.timed_out);
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->id, monitor->id);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->inner_size(), (PhysicalSize{monitor->width, monitor->height}));
    presenter.reset();
    window.reset();
}

}  // namespace
