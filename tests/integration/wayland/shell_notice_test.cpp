#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "linux/notice/notice_request.h"
#include "raster/text/font_thread.h"
#include "support/desktop/child_process.h"
#include "support/desktop/screen.h"
#include "support/environment.h"
#include "support/wait.h"

namespace {

using namespace qv;
using namespace std::chrono_literals;

// The size sway gives the message window (logical pixels), or none while it has none.
std::optional<std::pair<int, int>> notice_geometry() {
    std::string tree = test::run_capture("swaymsg -t get_tree");
    std::size_t app = tree.find("\"app_id\": \"quorvelle\"");
    if (app == std::string::npos) return std::nullopt;
    // The node's fields are printed in a fixed order; its geometry comes before its app_id.
    std::size_t geometry = tree.rfind("\"geometry\"", app);
    if (geometry == std::string::npos) return std::nullopt;
    auto number_after = [&](const char* label) {
        std::size_t at = tree.find(label, geometry);
        return at == std::string::npos ? -1 : std::atoi(tree.c_str() + at + std::strlen(label));
    };
    return std::pair{number_after("\"width\": "), number_after("\"height\": ")};
}

std::optional<std::pair<int, int>> wait_for_notice() {
    std::optional<std::pair<int, int>> geometry;
    test::wait_for([&] { return (geometry = notice_geometry()).has_value(); });
    return geometry;
}

NoticeSize expected_size(const std::string& message) {
    TextEngine engine = join_font_thread(spawn_font_thread());
    auto [w, h] = measure_text(engine, message, TextStyle::Interface, 13);
    auto size = notice_window_size(w, h);
    EXPECT_TRUE(size);
    return size ? *size : NoticeSize{};
}

std::string stderr_file(const char* name) {
    return testing::TempDir() + "wl_notice_" + name + "_" + std::to_string(getpid());
}

TEST(WaylandNotice, ShowsAWindowSizedToItsTextAndClosesOnAKey) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    int status = -1;
    test::run_capture("swaymsg focus output HEADLESS-1", &status);
    ASSERT_EQ(status, 0);
    const std::string message = "Could not save settings:\nPermission denied";
    const std::string errors = stderr_file("key");
    test::ChildProcess notice = test::start_quorvelle({"--notice", message}, errors, {"DISPLAY"});
    auto geometry = wait_for_notice();
    ASSERT_TRUE(geometry);
    const NoticeSize size = expected_size(message);
    EXPECT_EQ(geometry->first, int(size.width));
    EXPECT_EQ(geometry->second, int(size.height));

    test::run_capture("wtype -s 300 q", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(notice.wait_exit(30s), 0);
    EXPECT_EQ(test::read_text_file(errors), "");
}

// The bounding box of the pixels of the message window's panel colour on an output, in
// the output's physical pixels.
std::optional<std::pair<std::uint32_t, std::uint32_t>> panel_size_on(const std::string& output, int scale) {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> shown = test::read_wayland_output(output, scale, width, height);
    std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The panel at opacity 0.94 over the same colour may round one level down.
            const std::uint32_t p = shown[std::size_t{y} * width + x];
            if (p != 0x19191c && p != 0x18181c) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    }
    if (x1 == 0) return std::nullopt;
    return std::pair{x1 - x0, y1 - y0};
}

// On every output the panel has exactly its size in physical pixels: the text is drawn at
// the output's own resolution, never enlarged.
TEST(WaylandNotice, KeepsItsPhysicalSizeOnEveryScale) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    const std::string message = "Saved";
    const NoticeSize size = expected_size(message);
    for (auto [output, scale] : {std::pair{"HEADLESS-1", 1}, std::pair{"HEADLESS-2", 2}}) {
        SCOPED_TRACE(output);
        int status = -1;
        test::run_capture(std::string("swaymsg focus output ") + output, &status);
        ASSERT_EQ(status, 0);
        test::ChildProcess notice = test::start_quorvelle({"--notice", message}, stderr_file("scale"), {"DISPLAY"});
        ASSERT_TRUE(wait_for_notice());
        // Until the surface has entered its output and shown its frame there.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> panel;
        test::wait_for([&] {
            panel = panel_size_on(output, scale);
            return panel && panel->first >= size.width && panel->second >= size.height;
        });
        ASSERT_TRUE(panel);
        // A width of odd pixels cannot be whole logical pixels at scale 2: one more at most.
        EXPECT_GE(panel->first, size.width);
        EXPECT_LE(panel->first, size.width + scale - 1);
        EXPECT_GE(panel->second, size.height);
        EXPECT_LE(panel->second, size.height + scale - 1);
        test::run_capture("wtype -s 300 q", &status);
        EXPECT_EQ(notice.wait_exit(30s), 0);
    }
}

TEST(WaylandNotice, ConfirmationClosesByItself) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    const auto start = std::chrono::steady_clock::now();
    test::ChildProcess notice = test::start_quorvelle({"--confirmation", "Saved"}, stderr_file("time"), {"DISPLAY"});
    ASSERT_TRUE(wait_for_notice());
    EXPECT_EQ(notice.wait_exit(30s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(notice_geometry());
}

}  // namespace
