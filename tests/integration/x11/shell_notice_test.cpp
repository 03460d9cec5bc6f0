/*
 * Starts the program's own executable with a message flag on the X11 display and checks the window
 * it opens: its size against the measured text, its pixels read back from the screen, and its
 * closing on a key, a button press or its own timer. The Wayland variables named in `x11_only` are
 * left out of each child's environment, so the child is given only the X11 display. Each run's
 * standard error goes to a temporary file named after the test, and most tests expect it to stay
 * empty or hold one exact line. The entry-error test checks a message window owned by a process
 * the test did not start.
 */
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "linux/notice/notice_request.h"
#include "raster/text/font_thread.h"
#include "support/desktop/child_process.h"
#include "support/desktop/screen.h"
#include "support/desktop/x11_windows.h"
#include "support/environment.h"
#include "support/wait.h"

namespace {

using namespace qv;
using namespace std::chrono_literals;

// A Wayland compositor would be preferred when the harness also runs one.
const std::vector<std::string> x11_only = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};

// The message window once it is on screen, found by its title.
std::optional<test::X11WindowPlace> find_notice_window() {
    test::X11Connection x11;
    std::optional<test::X11WindowPlace> found;
    // Repeats the lookup until a viewable window titled "Quorvelle" exists; `found` keeps the last
    // attempt, so it is empty when `wait_for` gives up.
    test::wait_for([&] { return (found = test::find_viewable_window(x11, "Quorvelle")).has_value(); });
    return found;
}

std::string window_id(const test::X11WindowPlace& w) { return std::to_string(w.id); }

NoticeSize expected_size(const std::string& message) {
    // Measures the message with the interface style at size 13, as the notice window does, and
    // turns that text box into a window size; an empty result fails the test and yields a default
    // size.
    TextEngine engine = join_font_thread(spawn_font_thread());
    auto [w, h] = measure_text(engine, message, TextStyle::Interface, 13);
    auto size = notice_window_size(w, h);
    EXPECT_TRUE(size);
    return size ? *size : NoticeSize{};
}

std::string stderr_file(const char* name) {
    // The process id keeps parallel runs from sharing one file.
    return testing::TempDir() + "notice_" + name + "_" + std::to_string(getpid());
}

TEST(X11Notice, ShowsItsMessageSizedToTheTextAndClosesOnAKey) {
    ASSERT_FALSE(test::required_env("DISPLAY").empty());
    const std::string message = "Saved to Pictures\nas 001.png";
    const std::string errors = stderr_file("key");
    test::ChildProcess notice = test::start_quorvelle({"--notice", message}, errors, x11_only);
    std::optional<test::X11WindowPlace> window = find_notice_window();
    ASSERT_TRUE(window);
    const NoticeSize size = expected_size(message);
    EXPECT_EQ(window->width, size.width);
    EXPECT_EQ(window->height, size.height);
    // Two lines: the window is taller than one line of 13-pixel text and its margins.
    EXPECT_GT(window->height, 2 * 13 + 16u);

    // Allows a difference of one in each colour channel, so slight rounding by the server does not
    // fail the comparison.
    auto near = [](std::uint32_t pixel, std::uint32_t rgb) {
        for (int shift : {16, 8, 0}) {
            if (std::abs(int((pixel >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > 1) return false;
        }
        return true;
    };
    // Mapped comes before drawn: wait until the panel shows at its margin.
    std::vector<std::uint32_t> shown;
    // Middle row, third pixel from the left: inside the panel's margin and left of any text. For
    // example, with a 200x60 window this is 30 * 200 + 3 = 6003.
    const std::size_t margin = std::size_t{window->height / 2} * window->width + 3;
    test::wait_for([&] {
        shown = test::read_x11_screen(window->x, window->y, window->width, window->height);
        // The size check comes first because a failed read returns an empty vector.
        return shown.size() > margin && near(shown[margin], 0x19191c);
    });
    ASSERT_EQ(shown.size(), std::size_t{window->width} * window->height);
    // The panel's colour at the margins, the text's pinkish red inside the text box only.
    EXPECT_TRUE(near(shown[margin], 0x19191c));
    std::size_t text_pixels = 0, stray = 0;
    for (std::uint32_t y = 0; y < window->height; ++y) {
        for (std::uint32_t x = 0; x < window->width; ++x) {
            std::uint32_t p = shown[std::size_t{y} * window->width + x];
            // Pixels whose red channel is below 120 are treated as panel, and brighter ones as
            // text.
            if (((p >> 16) & 0xff) < 120) continue;
            // The text box lies 12 pixels in from the left and right edges and 8 from the top and
            // bottom; the `+ 1` lets text reach one pixel past the right and bottom bounds.
            bool inside = x >= 12 && y >= 8 && x < window->width - 12 + 1 && y < window->height - 8 + 1;
            (inside ? text_pixels : stray)++;
        }
    }
    EXPECT_GT(text_pixels, 50u);
    EXPECT_EQ(stray, 0u);

    test::X11Connection x11;
    // The key must go to the notice window, so it is activated first.
    ASSERT_TRUE(test::activate_window(x11, window->id, 20s));
    int status = -1;
    test::run_capture("xdotool key --clearmodifiers a", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(notice.wait_exit(30s), 0);
    EXPECT_EQ(test::read_text_file(errors), "");
}

TEST(X11Notice, ClosesOnAButtonPress) {
    ASSERT_FALSE(test::required_env("DISPLAY").empty());
    test::ChildProcess notice = test::start_quorvelle({"--notice", "Click me"}, stderr_file("button"), x11_only);
    std::optional<test::X11WindowPlace> window = find_notice_window();
    ASSERT_TRUE(window);
    int status = -1;
    test::run_capture(
        "xdotool mousemove --sync " + std::to_string(window->x + 5) + " " + std::to_string(window->y + 5) + " click 3",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(notice.wait_exit(30s), 0);
}

TEST(X11Notice, ClosesByItselfAfterItsTime) {
    ASSERT_FALSE(test::required_env("DISPLAY").empty());
    struct Case {
        const char* flag;
        std::chrono::milliseconds shown;
    };
    for (const Case& c : {Case{"--confirmation", 2s}, Case{"--notice", 6s}}) {
        SCOPED_TRACE(c.flag);
        // Taken before the child starts, so the shown time is measured from launch; `wait_exit`
        // allows 30 s beyond it, and the check below fails if the window closed early.
        const auto start = std::chrono::steady_clock::now();
        test::ChildProcess notice = test::start_quorvelle({c.flag, "Done"}, stderr_file("time"), x11_only);
        ASSERT_TRUE(find_notice_window());
        EXPECT_EQ(notice.wait_exit(c.shown + 30s), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.shown);
    }
}

TEST(X11Notice, FlagWithoutMessageFailsWithoutWindow) {
    const std::string errors = stderr_file("missing");
    for (const char* flag : {"--notice", "--confirmation"}) {
        test::ChildProcess run = test::start_quorvelle({flag}, errors);
        // Run without a display check, since no window is expected: the process must exit with
        // status 1 and this one line on standard error.
        EXPECT_EQ(run.wait_exit(10s), 1);
        EXPECT_EQ(test::read_text_file(errors), "quorvelle: a message window needs its message\n");
    }
}

TEST(X11Notice, AnErrorAtTheEntryOpensANotice) {
    ASSERT_FALSE(test::required_env("DISPLAY").empty());
    const std::string errors = stderr_file("entry");
    test::ChildProcess run = test::start_quorvelle({"/nonexistent/folder/picture.quorv"}, errors, x11_only);
    EXPECT_EQ(run.wait_exit(20s), 1);
    EXPECT_TRUE(test::read_text_file(errors).starts_with("quorvelle: ")) << test::read_text_file(errors);
    // The message window was started before the process ended, and shows on its own.
    std::optional<test::X11WindowPlace> window = find_notice_window();
    ASSERT_TRUE(window);
    int status = -1;
    // The window belongs to another process, so its pid comes from xdotool and, because
    // `wait_exit` cannot be used on it, its end is polled below.
    std::string pid = test::run_capture("xdotool getwindowpid " + window_id(*window), &status);
    ASSERT_EQ(status, 0);
    test::X11Connection x11;
    ASSERT_TRUE(test::activate_window(x11, window->id, 20s));
    test::run_capture("xdotool key --clearmodifiers Escape", &status);
    // Not our child: wait for the process to go away.
    EXPECT_TRUE(test::wait_for([&] { return !test::process_exists(std::atoi(pid.c_str())); }));
}

}  // namespace
