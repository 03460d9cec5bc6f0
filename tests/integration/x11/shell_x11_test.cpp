#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "integration/x11/shell_harness.h"
#include "linux/present/presenter.h"
#include "linux/present/x11_presenter.h"
#include "linux/shell/x11/x11_loop.h"
#include "support/environment.h"

namespace {

using namespace qv;
using namespace qv::shell;
using namespace std::chrono_literals;

// Points DISPLAY at another server for the life of the object.
class DisplayOverride {
public:
    explicit DisplayOverride(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayOverride() {
        if (old_)
            setenv("DISPLAY", old_->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> old_;
};

bool viewable(X11Loop& loop, const X11Window& window) {
    auto* reply = xcb_get_window_attributes_reply(
        loop.connection(), xcb_get_window_attributes(loop.connection(), window.xcb_window()), nullptr);
    bool result = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return result;
}

struct PresentCase {
    const char* name;
    bool own_server;                 // a private Xvfb without window manager
    std::vector<std::string> extra;  // its extra arguments
    X11Transport transport;
};

// A full-screen window shows exactly the presented frame, and a later present only
// changes what its damage rectangle covers.
void check_full_screen_present(const PresentCase& c) {
    SCOPED_TRACE(c.name);
    test::ChildProcess server;
    std::optional<DisplayOverride> display;
    if (c.own_server) {
        std::string name;
        server = test::start_xvfb(c.extra, name);
        display.emplace(name);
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
    std::vector<std::uint32_t> frame;
    script.on_resumed = [&](EventLoop& l) {
        WindowAttributes attributes;
        attributes.title = "shell present test";
        attributes.decorations = false;
        attributes.full_screen = FullScreen{monitor.id};
        auto created = l.create_window(attributes);
        ASSERT_TRUE(created) << created.error().display();
        window = std::move(*created);
        auto made = create_presenter(l, *window);
        ASSERT_TRUE(made) << made.error().display();
        presenter = std::move(*made);
        EXPECT_EQ(x11_transport(*presenter), c.transport);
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
            auto buffer = presenter->buffer();
            ASSERT_TRUE(buffer);
            EXPECT_EQ(buffer->age, 0u);
            frame = test::test_pattern(size.width, size.height, 7);
            std::copy(frame.begin(), frame.end(), buffer->words);
            ASSERT_TRUE(presenter->present({0, 0, size.width, size.height}));
            stage = 1;
            // Let the window manager finish; an expose then repairs from the kept frame.
            l.wait_until(Clock::now() + 200ms);
            return;
        }
        if (stage == 1) {
            std::vector<std::uint32_t> shown = test::read_x11_screen(monitor.x, monitor.y, size.width, size.height);
            EXPECT_EQ(test::differences(shown, frame), std::vector<std::size_t>{});

            // Two changed pixels, only one of them inside the damage.
            auto buffer = presenter->buffer();
            ASSERT_TRUE(buffer);
            EXPECT_EQ(buffer->age, 1u);
            const std::size_t inside = 7 * std::size_t{size.width} + 5, outside = 100 * std::size_t{size.width} + 100;
            buffer->words[inside] = frame[inside] ^ 0xffffff;
            buffer->words[outside] = frame[outside] ^ 0xffffff;
            ASSERT_TRUE(presenter->present({5, 7, 1, 1}));
            shown = test::read_x11_screen(monitor.x, monitor.y, size.width, size.height);
            EXPECT_EQ(test::differences(shown, frame), std::vector<std::size_t>{inside});
            stage = 2;
            l.exit();
        }
    };
    Status run = loop.run(script);
    EXPECT_TRUE(run) << run.error().display();
    EXPECT_FALSE(script.timed_out) << "stage " << stage;
    EXPECT_EQ(stage, 2);
    presenter.reset();
    window.reset();
}

TEST(X11Shell, FullScreenFrameReadsBackExactly) {
    const PresentCase cases[] = {
        {"with openbox, shared memory", false, {}, X11Transport::SharedMemory},
        {"no window manager, shared memory", true, {}, X11Transport::SharedMemory},
        {"no window manager, no MIT-SHM", true, {"-extension", "MIT-SHM"}, X11Transport::PutImage},
    };
    for (const PresentCase& c : cases) check_full_screen_present(c);
}

}  // namespace
