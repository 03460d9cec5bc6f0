// Placing a capture of two Wayland outputs on the output the editor's window is on, when the
// compositor is slow to tell which output that is.

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "linux/editor/editor_app.h"
#include "linux/editor/editor_events.h"
#include "linux/editor/run_editor.h"
#include "support/desktop/idle_loop.h"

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
        app.backend = shell::Backend::Wayland;
        EXPECT_TRUE(load_capture(app, fresh_capture_edit(*new_filled_image(600, 300, 0xFF808080u))));
        auto owned = std::make_unique<PlacedWindow>();
        window = owned.get();
        app.window = std::move(owned);
        // The wait for the window's output has run out.
        app.placement_deadline = shell::Clock::now() - std::chrono::milliseconds(1);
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

TEST(EditorPlacement, AnOutputToldAfterTheUserBeganKeepsTheWholeCapture) {
    Placement p;
    ASSERT_TRUE(place_on_monitor(p.app, p.loop));
    p.app.edit.ui.region = Box{10, 10, 500, 200};  // a region the user selected meanwhile
    p.window->monitor = right_output;
    ASSERT_TRUE(place_on_monitor(p.app, p.loop));
    EXPECT_EQ(p.app.edit.image.width, 600u);
    EXPECT_EQ(p.app.edit.ui.region, (Box{10, 10, 500, 200}));
}

}  // namespace
}  // namespace qv::test
