// The program's own end-to-end check on the test sway, its capture taken through the real
// screenshot portal.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "linux/diagnostic/probe_child.h"
#include "support/desktop/diagnostic_report.h"
#include "support/environment.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(DiagnosticRunPortal, ChecksTheWholeRoadOnWayland) {
    test::required_env("WAYLAND_DISPLAY");
    test::required_env("DBUS_SESSION_BUS_ADDRESS");
    if (test::required_env("XDG_DESKTOP_PORTAL_DIR").empty()) FAIL() << "run through scripts/test-env.sh --portal";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qv-diagnostic-portal-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // Wayland alone: with an X display in the environment the capture could go there.
    test::ScopedEnv no_x11("DISPLAY", std::nullopt);
    test::ScopedEnv session("XDG_SESSION_TYPE", "wayland");

    Result<ProbeOutput> run = run_captured_child(QV_BINARY, {"--linux-diagnostic", folder.string()}, 180s);
    ASSERT_TRUE(run) << run.error().display();
    test::expect_whole_road(*run, folder);
    // Both outputs at the larger scale (1920x1080 at 1 beside 2560x1440 at 2), cut to the
    // first, where the pointer is; the document too wide for it is measured on that grid.
    EXPECT_TRUE(run->out.starts_with("capture: 6400x2160\n")) << run->out;
    EXPECT_NE(run->out.find("screen: grim ok"), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("document: 1920x1080 reopened in a window, 3856x2160 refused"), std::string::npos)
        << run->out;
    Result<BgraImage> frame = decode_png_file(folder / "frame.png");
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(frame->width, 3840u);
    EXPECT_EQ(frame->height, 2160u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv
