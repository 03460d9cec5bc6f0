#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "integration/x11/shell_harness.h"
#include "linux/notice/notice_request.h"
#include "raster/text/font_thread.h"
#include "support/environment.h"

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
    for (int i = 0; i < 500; ++i) {
        if (auto g = notice_geometry()) return g;
        usleep(20'000);
    }
    return std::nullopt;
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
    EXPECT_EQ(notice.wait_exit(3s), 0);
    EXPECT_EQ(test::read_text_file(errors), "");
}

TEST(WaylandNotice, ConfirmationClosesByItself) {
    ASSERT_FALSE(test::required_env("WAYLAND_DISPLAY").empty());
    const auto start = std::chrono::steady_clock::now();
    test::ChildProcess notice = test::start_quorvelle({"--confirmation", "Saved"}, stderr_file("time"), {"DISPLAY"});
    ASSERT_TRUE(wait_for_notice());
    EXPECT_EQ(notice.wait_exit(7s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(notice_geometry());
}

}  // namespace
