// The editor's event loop on a real X server sleeps while nothing changes on screen: no
// frame at all when idle, one frame per caret change while a text box is open, and after a
// toolbar button's tooltip has come up, nothing more.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "linux/editor/editor_events.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/run_editor.h"
#include "linux/shell/x11/x11_window.h"
#include "support/desktop/x11_windows.h"
#include "support/environment.h"
#include "support/wait.h"
#include "ui/toolbar/toolbar_layout.h"
#include "ui/toolbar/tooltip_hover.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Five halves of the caret's blink period.
constexpr auto idle_span = 2650ms;

// Runs the editor's own handlers. Once the window has settled (no frame for half a second),
// `prepare` runs and the idle span starts: from then on the editor alone decides when the
// loop wakes, and a close request from another thread ends the run after the span.
struct IdleSpanHandler final : shell::Handler {
    EditorApp& app;
    std::function<void(EditorApp&, shell::EventLoop&)> prepare;
    bool measuring = false;
    std::uint64_t frames_at_start = 0;
    int wakes = 0;  // loop iterations during the span
    shell::Clock::time_point last_frame_in_span{};
    std::uint64_t last_count = 0;
    shell::Clock::time_point last_change = shell::Clock::now();
    shell::Clock::time_point span_start{};
    const shell::Clock::time_point give_up = shell::Clock::now() + 60s;
    std::thread closer;

    IdleSpanHandler(EditorApp& a, std::function<void(EditorApp&, shell::EventLoop&)> p) : app(a), prepare(p) {}
    ~IdleSpanHandler() override {
        if (closer.joinable()) closer.join();
    }
    void resumed(shell::EventLoop& loop) override { editor_resumed(app, loop); }
    void window_event(shell::EventLoop& loop, shell::WindowId, const shell::WindowEvent& e) override {
        editor_window_event(app, loop, e);
    }
    void before_wait(shell::EventLoop& loop) override {
        editor_before_wait(app, loop);
        const auto now = shell::Clock::now();
        if (now > give_up) return loop.exit();
        if (measuring) {
            ++wakes;
            if (app.frames.rendered != last_count) {
                last_count = app.frames.rendered;
                last_frame_in_span = now;
            }
            return;
        }
        // The window manager's placement may cost a frame or two.
        if (app.frames.rendered != last_count) {
            last_count = app.frames.rendered;
            last_change = now;
        }
        if (app.frames.rendered == 0 || app.display.placement_deadline || now - last_change < 500ms ||
            !app.display.window) {
            loop.wait_until(now + 50ms);
            return;
        }
        measuring = true;
        span_start = now;
        frames_at_start = app.frames.rendered;
        last_frame_in_span = now;
        prepare(app, loop);
        // A redraw asked for before the loop sleeps comes when the sleep ends: end it at once.
        app.display.window->request_redraw();
        loop.wait_until(now);
        const std::uint32_t id = static_cast<shell::X11Window&>(*app.display.window).xcb_window();
        closer = std::thread([id, end = span_start + idle_span] {
            std::this_thread::sleep_until(end);
            send_close_request(id);
        });
    }
};

enum class Idle { NothingOpen, TextBoxOpen, ToolbarHover };

struct IdleCase {
    const char* name;
    Idle what;
    std::uint64_t min_frames, max_frames;
    // When set, no frame may come later than this after the span began.
    std::optional<std::chrono::milliseconds> settles_within;
};

class X11EditorLoop : public testing::TestWithParam<IdleCase> {};

TEST_P(X11EditorLoop, DrawsOnlyWhatChangesWhileIdle) {
    const IdleCase& c = GetParam();
    ASSERT_FALSE(required_env("DISPLAY").empty());
    unsetenv("WAYLAND_DISPLAY");
    auto loop = shell::create_event_loop();
    ASSERT_TRUE(loop) << loop.error().display();
    EditorApp app;
    app.text_engine.emplace(join_font_thread(spawn_font_thread()));
    auto image = new_filled_image(640, 480, 0xFF336699u);
    ASSERT_TRUE(image);
    ASSERT_TRUE(load_capture(app, fresh_capture_edit(std::move(*image))));
    IdleSpanHandler handler(app, [&](EditorApp& a, shell::EventLoop& l) {
        if (c.what == Idle::NothingOpen) return;
        EditorUiState& ui = a.edit.ui;
        ui.region = Box{100, 100, 500, 400};
        ui.selecting_region = false;
        if (c.what == Idle::ToolbarHover) {
            // Rest on the close button: its tooltip comes after the delay, then all is still.
            for (const ToolbarItem& item : layout_toolbar(ui))
                if (item.action.kind == ActionKind::Close) {
                    const Point centre = box_centre(item.square);
                    handle_pointer_move(a, centre.x, centre.y);
                    track_tooltip_hover(ui, shell::Clock::now());
                }
            return;
        }
        handle_key(a, 'B', std::nullopt, l);  // the text-box tool
        handle_left_press(a, l, 300, 250);
        handle_left_release(a, 300, 250);
        handle_key(a, std::nullopt, std::string("Hi"), l);
    });
    Status ran = (*loop)->run(handler);
    ASSERT_TRUE(ran) << ran.error().display();
    const bool text_box_open = app.edit.ui.text_editor.has_value();
    const bool tooltip_shown = app.edit.ui.tooltip_hover.has_value();
    app.display.presenter.reset();
    app.display.window.reset();
    EXPECT_FALSE(app.run.first_error);
    ASSERT_TRUE(handler.measuring) << "the first frame was never drawn";
    EXPECT_EQ(text_box_open, c.what == Idle::TextBoxOpen);
    EXPECT_EQ(tooltip_shown, c.what == Idle::ToolbarHover);
    const std::uint64_t frames = app.frames.rendered - handler.frames_at_start;
    // The first frame shows what `prepare` did; each caret change after it costs one more.
    EXPECT_GE(frames, c.min_frames) << "frames drawn over the idle span";
    EXPECT_LE(frames, c.max_frames) << "frames drawn over the idle span";
    // A loop that polls would wake hundreds of times; this one wakes for each frame and for
    // the close request.
    EXPECT_LE(handler.wakes, int(2 * c.max_frames + 4));
    if (c.settles_within) {
        EXPECT_LE(handler.last_frame_in_span - handler.span_start, *c.settles_within)
            << "frames went on after the tooltip was up";
    }
}

INSTANTIATE_TEST_SUITE_P(Caret, X11EditorLoop,
                         // The span holds five caret changes; a loaded machine may still be
                         // drawing the last when the close request comes.
                         testing::Values(IdleCase{"NothingOpen", Idle::NothingOpen, 1, 1, std::nullopt},
                                         IdleCase{"TextBoxOpen", Idle::TextBoxOpen, 4, 7, std::nullopt},
                                         // The hover frame, the tooltip after its delay, and the
                                         // button's hover animation at 16 ms a frame.
                                         IdleCase{"ToolbarHover", Idle::ToolbarHover, 2, 40, 1500ms}),
                         [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
