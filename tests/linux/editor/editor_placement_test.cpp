// Placing a capture of two Wayland outputs on the output the editor's window is on, when the
// compositor is slow to tell which output that is.

#include <linux/input-event-codes.h>

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "linux/editor/editor_app.h"
#include "linux/editor/editor_events.h"
#include "linux/editor/run_editor.h"
#include "support/desktop/idle_loop.h"
#include "support/fonts/fonts.h"

namespace qv::test {
namespace {

// Two outputs side by side at scale 1: 400 x 300 and 200 x 300.
const shell::Monitor left_output{.id = 1, .name = "A", .x = 0, .y = 0, .width = 400, .height = 300};
const shell::Monitor right_output{.id = 2, .name = "B", .x = 400, .y = 0, .width = 200, .height = 300};

class TwoOutputLoop : public IdleLoop {
public:
    shell::Backend backend() const override { return shell::Backend::Wayland; }
    std::vector<shell::Monitor> monitors() const override { return {left_output, right_output}; }
};

// A window whose output the test decides, as the compositor would by sending it.
class PlacedWindow : public shell::Window {
public:
    std::optional<shell::Monitor> monitor;
    std::optional<shell::FullScreen> full_screen;

    shell::WindowId id() const override { return 1; }
    shell::PhysicalSize inner_size() const override {
        return monitor ? shell::PhysicalSize{monitor->width, monitor->height} : shell::PhysicalSize{320, 180};
    }
    double scale_factor() const override { return 1.0; }
    std::optional<shell::Monitor> current_monitor() const override { return monitor; }
    void request_redraw() override {}
    void set_full_screen(std::optional<shell::FullScreen> f) override { full_screen = f; }
    void set_cursor(shell::NamedCursor) override {}
    void set_custom_cursor(const std::shared_ptr<shell::CustomCursor>&) override {}
};

struct Placement {
    EditorApp app;
    TwoOutputLoop loop;
    PlacedWindow* window = nullptr;

    Placement() {
        app.display.backend = shell::Backend::Wayland;
        EXPECT_TRUE(load_capture(app, fresh_capture_edit(*new_filled_image(600, 300, 0xFF808080u))));
        auto owned = std::make_unique<PlacedWindow>();
        window = owned.get();
        app.display.window = std::move(owned);
        // The wait for the window's output has run out.
        app.display.placement_deadline = shell::Clock::now() - std::chrono::milliseconds(1);
    }
};

TEST(EditorPlacement, AnOutputToldAfterTheWaitStillPlacesAnUntouchedCapture) {
    Placement p;
    ASSERT_TRUE(place_on_monitor(p.app, p.loop));
    EXPECT_EQ(p.app.edit.image.width, 600u) << "nothing is cut without an output";
    ASSERT_TRUE(p.window->full_screen);

    p.window->monitor = right_output;
    ASSERT_TRUE(place_on_monitor(p.app, p.loop));
    EXPECT_EQ(p.app.edit.image.width, 200u);
    EXPECT_EQ(p.app.edit.image.x, 400);
    ASSERT_TRUE(p.window->full_screen);
    EXPECT_EQ(p.window->full_screen->monitor, std::optional<shell::MonitorId>(right_output.id));

    // Placed once: leaving for another output later cuts nothing more.
    p.window->monitor = left_output;
    ASSERT_TRUE(place_on_monitor(p.app, p.loop));
    EXPECT_EQ(p.app.edit.image.width, 200u);
}

// Whatever the user pressed before the output was told, a tool, a colour or a width chosen
// included, stays: the capture is not placed again.
struct InputCase {
    const char* name;
    std::vector<shell::WindowEvent> events;
};

TEST(EditorPlacement, AnOutputToldAfterTheUserBeganKeepsTheCaptureAndTheChoices) {
    const shell::KeyInput r{.pressed = true, .physical = {KEY_R}, .logical = {std::nullopt, "r"}, .text = "r"};
    const shell::KeyInput two{.pressed = true, .physical = {KEY_2}, .logical = {std::nullopt, "2"}, .text = "2"};
    const shell::ButtonInput press{shell::PointerButton::Left, true}, release{shell::PointerButton::Left, false};
    for (const InputCase& c : {InputCase{"a tool's key", {r}}, InputCase{"a colour's key", {two}},
                               InputCase{"a wheel notch", {shell::WheelInput{shell::WheelUnit::Lines, 0, 1}}},
                               InputCase{"a click", {shell::PointerMoved{50, 50}, press, release}}}) {
        Placement p;
        p.app.text_engine.emplace(fresh_engine());
        ASSERT_TRUE(place_on_monitor(p.app, p.loop));
        for (const shell::WindowEvent& event : c.events) editor_window_event(p.app, p.loop, event);
        const EditorState before = p.app.edit.ui.state;
        const std::optional<Box> region = p.app.edit.ui.region;
        p.window->monitor = right_output;
        ASSERT_TRUE(place_on_monitor(p.app, p.loop));
        EXPECT_EQ(p.app.edit.image.width, 600u) << c.name;
        const EditorState& after = p.app.edit.ui.state;
        EXPECT_EQ(after.tool, before.tool) << c.name;
        EXPECT_EQ(after.current_color, before.current_color) << c.name;
        EXPECT_EQ(after.current_width, before.current_width) << c.name;
        EXPECT_EQ(p.app.edit.ui.region, region) << c.name;
    }
}

// Moving the pointer chooses nothing: the capture is still placed.
TEST(EditorPlacement, PointerMovesAloneLeaveTheCaptureToBePlaced) {
    Placement p;
    p.app.text_engine.emplace(fresh_engine());
    ASSERT_TRUE(place_on_monitor(p.app, p.loop));
    editor_window_event(p.app, p.loop, shell::PointerMoved{50, 50});
    p.window->monitor = right_output;
    ASSERT_TRUE(place_on_monitor(p.app, p.loop));
    EXPECT_EQ(p.app.edit.image.width, 200u);
}

}  // namespace
}  // namespace qv::test
