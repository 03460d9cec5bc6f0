#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "linux/present/presenter.h"
#include "linux/present/x11_presenter.h"
#include "linux/shell/x11/x11_loop.h"
#include "support/desktop/child_process.h"
#include "support/desktop/screen.h"
#include "support/desktop/shell_script.h"
#include "support/desktop/x11_windows.h"
#include "support/environment.h"
#include "support/wait.h"

namespace {

using namespace qv;
using namespace qv::shell;
using namespace std::chrono_literals;

bool viewable(X11Loop& loop, const X11Window& window) {
    auto* reply = xcb_get_window_attributes_reply(
        loop.connection(), xcb_get_window_attributes(loop.connection(), window.xcb_window()), nullptr);
    bool result = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

// Whether every pixel of a small square of the screen is white.
bool white_on_screen(xcb_connection_t* conn, xcb_window_t root, int x, int y) {
    constexpr std::uint16_t side = 4;
    auto* image = xcb_get_image_reply(conn,
                                      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                                                    static_cast<std::int16_t>(y), side, side, ~0u),
                                      nullptr);
    if (image == nullptr) return false;
    const auto* words = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    bool white = xcb_get_image_data_length(image) >= int(side * side * 4);
    for (int i = 0; white && i < side * side; ++i) white = (words[i] & 0xffffff) == 0xffffff;
    std::free(image);
    return white;
}

// Maps a white window over a rectangle of the screen, from a connection of its own and
// past any window manager, and removes it once the server has drawn it.
void cover_briefly(int x, int y, std::uint16_t width, std::uint16_t height) {
    test::X11Connection x11;
    ASSERT_TRUE(x11.ok());
    xcb_connection_t* conn = x11.get();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    xcb_window_t cover = xcb_generate_id(conn);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, cover, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn, cover);
    xcb_flush(conn);
    EXPECT_TRUE(test::wait_for([&] { return white_on_screen(conn, screen->root, x + 10, y + 10); }))
        << "the cover never showed";
    xcb_destroy_window(conn, cover);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

struct PresentCase {
    const char* name;
    bool own_server;                 // a private Xvfb without window manager
    std::vector<std::string> extra;  // its extra arguments
    X11Transport transport;
    // The presenter's first buffer made ready on other threads.
    bool memory_ahead = false;
};

// A full-screen window shows exactly the presented frame, and a later present only
// changes what its damage rectangle covers.
void check_full_screen_present(const PresentCase& c) {
    SCOPED_TRACE(c.name);
    test::ChildProcess server;
    std::optional<test::ScopedEnv> display;
    if (c.own_server) {
        std::string name;
        server = test::start_xvfb(c.extra, name);
        display.emplace("DISPLAY", name);
    } else {
        ASSERT_FALSE(test::required_env("DISPLAY").empty());
    }

    auto connected = X11Loop::connect();
    ASSERT_TRUE(connected) << connected.error().display();
    X11Loop& loop = **connected;
    EXPECT_EQ(loop.has_window_manager(), !c.own_server);
    std::vector<Monitor> monitors = loop.monitors();
    ASSERT_FALSE(monitors.empty());
    const Monitor monitor = monitors.front();

    std::unique_ptr<Window> window;
    std::unique_ptr<Presenter> presenter;
    test::ScriptHandler script;
    int stage = 0;
    Clock::time_point stage_end;
    std::vector<std::uint32_t> frame;
    std::size_t inside = 0, outside = 0;
    script.on_resumed = [&](EventLoop& l) {
        test::open_presented_window(l, monitor.id, "shell present test", window, presenter);
        if (presenter && c.memory_ahead) {
            presenter.reset();
            auto made = create_presenter(l, *window, prepare_frame_memory(monitor.width, monitor.height).presenter);
            ASSERT_TRUE(made) << made.error().display();
            presenter = std::move(*made);
        }
        if (presenter) {
            EXPECT_EQ(x11_transport(*presenter), c.transport);
        }
    };
    script.on_before_wait = [&](EventLoop& l) {
        if (!window || !presenter) return l.exit();
        auto& x11 = static_cast<X11Window&>(*window);
        const PhysicalSize size = window->inner_size();
        if (stage == 0) {
            if (size != PhysicalSize{monitor.width, monitor.height} || !viewable(loop, x11)) {
                l.wait_until(Clock::now() + 20ms);
                return;
            }
            ASSERT_TRUE(presenter->resize(size.width, size.height));
            auto buffer = presenter->acquire_buffer();
            ASSERT_TRUE(buffer);
            EXPECT_EQ(buffer->age, 0u);
            frame = test::test_pattern(size.width, size.height, 7);
            inside = 7 * std::size_t{size.width} + 5;
            outside = 100 * std::size_t{size.width} + 100;
            std::copy(frame.begin(), frame.end(), buffer->words.data());
            ASSERT_TRUE(presenter->present({0, 0, size.width, size.height}));
            stage = 1;
            stage_end = Clock::now() + 10s;
            return l.wait_until(Clock::now() + 20ms);
        }
        // Each later stage reads the screen until it shows what is expected, or its time
        // is up and the last reading is checked.
        std::vector<std::uint32_t> shown = test::read_x11_screen(monitor.x, monitor.y, size.width, size.height);
        if (stage == 1 || stage == 2) {
            if (!test::differences(shown, frame).empty() && Clock::now() < stage_end) {
                return l.wait_until(Clock::now() + 50ms);
            }
            EXPECT_EQ(test::differences(shown, frame), std::vector<std::size_t>{}) << "stage " << stage;
        }
        if (stage == 1) {
            // Another window covers part of ours and goes away: the server forgets what was
            // under it, and the presenter must put the last frame back by itself.
            cover_briefly(monitor.x + 40, monitor.y + 30, 300, 200);
            stage = 2;
            stage_end = Clock::now() + 10s;
            return l.wait_until(Clock::now() + 20ms);
        }
        if (stage == 2) {
            // Two changed pixels, only one of them inside the damage.
            auto buffer = presenter->acquire_buffer();
            ASSERT_TRUE(buffer);
            EXPECT_EQ(x11_transport(*presenter), c.transport);
            EXPECT_EQ(buffer->age, 1u);
            // The buffer still holds what the window shows.
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer->words.begin()));
            buffer->words[inside] = frame[inside] ^ 0xffffff;
            buffer->words[outside] = frame[outside] ^ 0xffffff;
            ASSERT_TRUE(presenter->present({5, 7, 1, 1}));
            stage = 3;
            stage_end = Clock::now() + 10s;
            return l.wait_until(Clock::now() + 20ms);
        }
        const std::vector<std::size_t> only_inside = {inside};
        if (test::differences(shown, frame) != only_inside && Clock::now() < stage_end) {
            return l.wait_until(Clock::now() + 50ms);
        }
        EXPECT_EQ(test::differences(shown, frame), only_inside);
        stage = 4;
        l.exit();
    };
    Status run = loop.run(script);
    EXPECT_TRUE(run) << run.error().display();
    EXPECT_FALSE(script.timed_out) << "stage " << stage;
    EXPECT_EQ(stage, 4);
    presenter.reset();
    window.reset();
}

TEST(X11Shell, FullScreenFrameReadsBackExactly) {
    const PresentCase cases[] = {
        {"with openbox, shared memory", false, {}, X11Transport::SharedMemory},
        {"no window manager, shared memory", true, {}, X11Transport::SharedMemory},
        {"no window manager, no MIT-SHM", true, {"-extension", "MIT-SHM"}, X11Transport::PutImage},
        {"with openbox, shared memory made ready meanwhile", false, {}, X11Transport::SharedMemory, true},
    };
    for (const PresentCase& c : cases) check_full_screen_present(c);
}

}  // namespace

namespace {

// Keys, text, modifiers, buttons and wheel sent with xdotool arrive as the shell's events.
TEST(X11Shell, InputFromXdotoolArrivesAsEvents) {
    ASSERT_FALSE(test::required_env("DISPLAY").empty());
    // xdotool types a character the keymap lacks by binding it to a spare key and unbinding
    // it at once: a client that reads the keymap after the unbinding sees no character. With
    // é on a key of its own before the loop connects, no binding changes while it runs.
    int mapped = -1;
    test::run_capture("xmodmap -e 'keycode 248 = eacute Eacute'", &mapped);
    ASSERT_EQ(mapped, 0);
    struct Unbind {
        ~Unbind() { test::run_capture("xmodmap -e 'keycode 248 ='"); }
    } unbind;
    auto connected = X11Loop::connect();
    ASSERT_TRUE(connected) << connected.error().display();
    X11Loop& loop = **connected;

    const std::vector<test::Expectation> expected = {
        test::pointer_at(300, 200),
        test::button(PointerButton::Left, true),
        test::button(PointerButton::Left, false),
        test::button(PointerButton::Right, true),
        test::button(PointerButton::Right, false),
        test::wheel_lines(1),
        test::wheel_lines(-1),
        test::named_key_press(NamedKey::Escape),
        test::typed("a", "a"),
        test::key_press("digit 5 of the main row",
                        [](const KeyInput& k) { return main_row_digit(k.physical) == 5 && k.text == "5"; }),
        test::modifiers_become({.shift = true}),
        test::key_press("shifted digit key still the main-row 5",
                        [](const KeyInput& k) { return main_row_digit(k.physical) == 5 && k.text == "%"; }),
        test::modifiers_become({}),
        test::modifiers_become({.ctrl = true}),
        test::key_press("a with Ctrl keeps its logical key",
                        [](const KeyInput& k) { return k.logical.characters == "a" && !k.repeat; }),
        test::modifiers_become({}),
        test::named_key_press(NamedKey::F2),
        test::named_key_press(NamedKey::Enter),
        test::key_press("typed non-ASCII text", [](const KeyInput& k) { return k.text == "é"; }),
    };
    std::unique_ptr<Window> window;
    std::unique_ptr<test::BackgroundCommand> command;
    std::vector<WindowEvent> events;
    std::optional<Clock::time_point> finished;
    test::ScriptHandler script;
    script.on_resumed = [&](EventLoop& l) {
        WindowAttributes attributes;
        attributes.title = "shell input test";
        attributes.decorations = false;
        attributes.full_screen = FullScreen{};
        auto created = l.create_window(attributes);
        ASSERT_TRUE(created) << created.error().display();
        window = std::move(*created);
    };
    script.on_event = [&](EventLoop&, WindowId, const WindowEvent& e) {
        if (!std::holds_alternative<RedrawRequested>(e)) events.push_back(e);
    };
    script.on_before_wait = [&](EventLoop& l) {
        if (!window) return l.exit();
        if (!command) {
            const Monitor m = loop.monitors().front();
            if (window->inner_size() != PhysicalSize{m.width, m.height} ||
                !viewable(loop, static_cast<X11Window&>(*window))) {
                l.wait_until(Clock::now() + 20ms);
                return;
            }
            command = std::make_unique<test::BackgroundCommand>(
                "xdotool mousemove --sync 300 200 click 1 click 3 click 4 click 5 "
                "key Escape key a key 5 key shift+5 key ctrl+a key F2 key Return type 'é'");
        }
        if (command->done() && !finished) finished = Clock::now();
        // Events arrive some milliseconds after xdotool returns: wait for the last one,
        // for a bounded time after which the check below says which are missing.
        if (finished && test::unmatched_in_order(events, expected).empty()) return l.exit();
        if (finished && Clock::now() > *finished + 10s) return l.exit();
        l.wait_until(Clock::now() + 20ms);
    };
    Status run = loop.run(script);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_FALSE(script.timed_out);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status(), 0);

    EXPECT_EQ(test::unmatched_in_order(events, expected), std::vector<std::string>{});
    // Releases carry no text.
    for (const WindowEvent& e : events) {
        if (const auto* key = std::get_if<KeyInput>(&e); key && !key->pressed) {
            EXPECT_FALSE(key->text);
        }
    }
    window.reset();
}

}  // namespace

#include <filesystem>
#include <fstream>

namespace {

// Moves a small window onto the second monitor as the editor does: shown first at a
// logical size, then made full screen on a chosen monitor.
void check_full_screen_on_second_monitor(X11Loop& loop, const Monitor& second, bool expect_scale_change) {
    std::unique_ptr<Window> window;
    test::ScriptHandler script;
    int stage = 0;
    std::vector<WindowEvent> events;
    script.on_resumed = [&](EventLoop& l) {
        WindowAttributes attributes;
        attributes.title = "shell monitors test";
        attributes.decorations = false;
        attributes.resizable = false;
        attributes.size = LogicalSize{320, 180};
        auto created = l.create_window(attributes);
        ASSERT_TRUE(created) << created.error().display();
        window = std::move(*created);
        // Xft.dpi 192: logical sizes double.
        EXPECT_EQ(window->inner_size(), (PhysicalSize{640, 360}));
        EXPECT_EQ(window->scale_factor(), 2.0);
    };
    script.on_event = [&](EventLoop&, WindowId, const WindowEvent& e) { events.push_back(e); };
    script.on_before_wait = [&](EventLoop& l) {
        if (!window) return l.exit();
        auto& x11 = static_cast<X11Window&>(*window);
        if (stage == 0 && viewable(loop, x11)) {
            window->set_full_screen(FullScreen{second.id});
            stage = 1;
        } else if (stage == 1 && window->inner_size() == PhysicalSize{second.width, second.height}) {
            std::optional<Monitor> current = window->current_monitor();
            if (current && current->id == second.id) {
                if (!expect_scale_change) return l.exit();
                int status = -1;
                test::run_capture("echo 'Xft.dpi: 96' | xrdb -merge", &status);
                EXPECT_EQ(status, 0);
                stage = 2;
            }
        } else if (stage == 2) {
            for (const WindowEvent& e : events) {
                if (const auto* s = std::get_if<ScaleChanged>(&e); s && s->scale == 1.0) {
                    EXPECT_EQ(window->scale_factor(), 1.0);
                    stage = 3;
                    return l.exit();
                }
            }
        }
        l.wait_until(Clock::now() + 20ms);
    };
    Status run = loop.run(script);
    EXPECT_TRUE(run) << run.error().display();
    EXPECT_FALSE(script.timed_out) << "window manager " << loop.has_window_manager() << ", stage " << stage << " size "
                                   << window->inner_size().width << "x" << window->inner_size().height;
}

TEST(X11Shell, TwoMonitorsOfTheDummyDriver) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / ("qv-xorg-" + std::to_string(getpid()));
    std::string display;
    test::ChildProcess xorg = test::start_dummy_xorg(dir, display);
    ASSERT_FALSE(display.empty());
    test::ScopedEnv override("DISPLAY", display);
    ASSERT_TRUE(test::lay_out_two_dummy_monitors());
    int status = -1;
    test::run_capture("echo 'Xft.dpi: 192' | xrdb -merge", &status);
    ASSERT_EQ(status, 0);

    auto connected = X11Loop::connect();
    ASSERT_TRUE(connected) << connected.error().display();
    X11Loop& loop = **connected;
    std::vector<Monitor> monitors = loop.monitors();
    ASSERT_EQ(monitors.size(), 2u);
    struct Expected {
        const char* name;
        std::int32_t x;
        std::uint32_t width, height;
        std::uint32_t refresh_millihertz;
    };
    // The first modes of these sizes in the driver's list run at 59.96 and 85.02 Hz.
    const Expected expected[] = {{"DUMMY0", 0, 1920, 1080, 59'960}, {"DUMMY1", 1920, 1280, 1024, 85'020}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(monitors[i].name, expected[i].name);
        EXPECT_EQ(monitors[i].x, expected[i].x);
        EXPECT_EQ(monitors[i].y, 0);
        EXPECT_EQ(monitors[i].width, expected[i].width);
        EXPECT_EQ(monitors[i].height, expected[i].height);
        EXPECT_EQ(monitors[i].scale, 2.0);
        ASSERT_TRUE(monitors[i].mode);
        EXPECT_NEAR(monitors[i].mode->refresh_millihertz, expected[i].refresh_millihertz, 50);
    }

    // Without a window manager the shell places the window itself.
    EXPECT_FALSE(loop.has_window_manager());
    // Full screen on a monitor left to the shell: the one under the pointer.
    for (auto [x, monitor] : {std::pair{2500, 1}, std::pair{100, 0}}) {
        test::run_capture("xdotool mousemove --sync " + std::to_string(x) + " 500", &status);
        ASSERT_EQ(status, 0);
        auto window = loop.create_window(WindowAttributes{.decorations = false, .full_screen = FullScreen{}});
        ASSERT_TRUE(window);
        EXPECT_EQ((*window)->inner_size(), (PhysicalSize{monitors[monitor].width, monitors[monitor].height}));
    }
    check_full_screen_on_second_monitor(loop, monitors[1], false);

    test::ChildProcess openbox = test::start_process({"openbox", "--sm-disable"});
    ASSERT_TRUE(test::wait_for([&] { return loop.has_window_manager(); }, 10s));
    ASSERT_TRUE(test::window_manager_handles_new_windows(10s));
    check_full_screen_on_second_monitor(loop, monitors[1], true);
    fs::remove_all(dir);
}

}  // namespace

#include <unistd.h>

#include <atomic>
#include <thread>

#include "raster/cursor/cursor_image.h"

namespace {

// The loop sleeps until its next instant or event: no busy waiting, redraw requests
// folded into one per iteration, and a close request arriving as an event.
TEST(X11Shell, LoopSleepsUntilItsInstantOrAnEvent) {
    std::string display;
    test::ChildProcess server = test::start_xvfb({}, display);
    test::ScopedEnv override("DISPLAY", display);
    auto connected = X11Loop::connect();
    ASSERT_TRUE(connected) << connected.error().display();
    X11Loop& loop = **connected;

    std::unique_ptr<Window> window;
    int resumes = 0, ticks = 0, ticking_waits = 0, sleeping_waits = 0, redraws = 0, closes = 0;
    enum class Phase { Ticking, Sleeping } phase = Phase::Ticking;
    // Counted ticks, not elapsed time, so that a loaded machine only makes the test slower.
    constexpr int tick_count = 5;
    Clock::time_point next_tick = Clock::now(), first_tick, sleeping_since;
    std::thread closer;
    std::atomic<bool> sent{false};
    test::ScriptHandler script;
    script.deadline = Clock::now() + 60s;
    script.on_resumed = [&](EventLoop& l) {
        ++resumes;
        auto created = l.create_window(WindowAttributes{.title = "loop test"});
        ASSERT_TRUE(created);
        window = std::move(*created);
    };
    script.on_event = [&](EventLoop& l, WindowId, const WindowEvent& e) {
        if (std::holds_alternative<RedrawRequested>(e)) ++redraws;
        if (std::holds_alternative<CloseRequested>(e)) {
            ++closes;
            l.exit();
        }
    };
    script.on_before_wait = [&](EventLoop& l) {
        if (phase == Phase::Ticking) {
            ++ticking_waits;
            const Clock::time_point now = Clock::now();
            // Woken before the instant (by the window's own events): not a tick.
            if (now < next_tick) return l.wait_until(next_tick);
            if (ticks == 0) first_tick = now;
            ++ticks;
            // Three requests in one iteration are one redraw.
            window->request_redraw();
            window->request_redraw();
            window->request_redraw();
            if (ticks < tick_count) {
                next_tick = now + 100ms;
                return l.wait_until(next_tick);
            }
            phase = Phase::Sleeping;
            sleeping_since = now;
            const std::uint32_t id = static_cast<X11Window&>(*window).xcb_window();
            const pid_t loop_thread = gettid();
            closer = std::thread([id, loop_thread, &sent] {
                // Sent once the loop is asleep, so that only the request can wake it; should it
                // never be seen asleep, the request still has to end the loop.
                test::wait_for([&] { return test::blocked_in_poll(loop_thread); });
                test::send_close_request(id);
                sent = true;
            });
        } else {
            ++sleeping_waits;
        }
        // Long enough for the close request; a bound so that a lost one fails the test.
        if (Clock::now() - sleeping_since > 15s) return l.exit();
        l.wait_until(sleeping_since + 16s);
    };
    Status run = loop.run(script);
    if (closer.joinable()) closer.join();
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_FALSE(script.timed_out);
    EXPECT_EQ(resumes, 1);
    EXPECT_TRUE(sent);
    EXPECT_EQ(closes, 1);
    // The loop slept until each instant: the ticks took at least their time, and only a few
    // events of the window's own woke it in between (a busy loop would wake thousands of times).
    EXPECT_EQ(ticks, tick_count);
    EXPECT_GE(sleeping_since - first_tick, (tick_count - 1) * 100ms);
    EXPECT_LE(ticking_waits, tick_count + 6);
    // One redraw per tick, however many times it was asked for; the last tick's is due when
    // the sleep ends, which the close request ends the loop before.
    EXPECT_GE(redraws, tick_count - 1);
    EXPECT_LE(redraws, tick_count + 1);
    // While sleeping for events only the window's own mapping and the close request wake it.
    EXPECT_LE(sleeping_waits, 6);
}

TEST(X11Shell, CursorsFromTheThemeAndFromPixels) {
    std::string display;
    test::ChildProcess server = test::start_xvfb({}, display);
    test::ScopedEnv override("DISPLAY", display);
    auto connected = X11Loop::connect();
    ASSERT_TRUE(connected) << connected.error().display();
    X11Loop& loop = **connected;
    for (NamedCursor c :
         {NamedCursor::Default, NamedCursor::Pointer, NamedCursor::Crosshair, NamedCursor::Text, NamedCursor::Move,
          NamedCursor::NsResize, NamedCursor::EwResize, NamedCursor::NeswResize, NamedCursor::NwseResize}) {
        EXPECT_NE(loop.named_cursor(c), xcb_cursor_t{XCB_CURSOR_NONE}) << css_name(c);
    }
    for (double scale : {1.0, 2.0, 3.5}) {
        std::optional<CursorImage> image = build_cursor_images(scale);
        ASSERT_TRUE(image);
        auto cursor = loop.create_custom_cursor(image->pixels, image->side, image->side, image->hot_x, image->hot_y);
        EXPECT_TRUE(cursor) << scale << ": " << cursor.error().display();
    }
    const std::vector<std::uint8_t> pixels(16 * 16 * 4, 255);
    EXPECT_FALSE(loop.create_custom_cursor(pixels, 16, 16, 16, 0));  // hot spot outside
    EXPECT_FALSE(loop.create_custom_cursor(pixels, 16, 15, 0, 0));   // wrong length
    EXPECT_FALSE(loop.create_custom_cursor({}, 0, 0, 0, 0));         // nothing
    auto created = loop.create_window(WindowAttributes{.title = "cursor test"});
    ASSERT_TRUE(created);
    std::optional<CursorImage> image = build_cursor_images(1.0);
    auto cursor = loop.create_custom_cursor(image->pixels, image->side, image->side, image->hot_x, image->hot_y);
    ASSERT_TRUE(cursor);
    (*created)->set_custom_cursor(*cursor);
    (*created)->set_cursor(NamedCursor::Crosshair);
    // The server took every request.
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_input_focus_reply(loop.connection(), xcb_get_input_focus(loop.connection()), &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(xcb_connection_has_error(loop.connection()), 0);
}

}  // namespace
