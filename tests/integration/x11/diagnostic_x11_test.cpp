// The program's own end-to-end check, run as a user would start it, on the private X server.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "linux/diagnostic/probe_child.h"
#include "support/desktop/child_process.h"
#include "support/desktop/diagnostic_report.h"
#include "support/environment.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::expect_whole_road;

// Runs the program on X11 alone: with a Wayland display in the environment the editor
// would go there.
Result<ProbeOutput> run_on_x11(const std::vector<std::string>& args, std::chrono::milliseconds limit = 180s) {
    std::optional<std::string> wayland;
    if (const char* value = std::getenv("WAYLAND_DISPLAY")) wayland = value;
    unsetenv("WAYLAND_DISPLAY");
    Result<ProbeOutput> out = run_captured_child(QV_BINARY, args, limit);
    if (wayland) setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
    return out;
}

class DiagnosticRunX11 : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) FAIL() << "no DISPLAY: run through scripts/test-env.sh";
        root_ = std::filesystem::temp_directory_path() / ("qv-diagnostic-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_;
};

TEST_F(DiagnosticRunX11, ChecksTheWholeRoadAndReportsEveryStage) {
    // A folder several levels deep that does not exist yet.
    const std::filesystem::path folder = root_ / "a" / "b";
    // Without a runtime folder the Wayland client library and grim (which finds no
    // compositor under X11) would both complain; their words must not reach the user.
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    Result<ProbeOutput> run = run_on_x11({"--linux-diagnostic", folder.string()});
    ASSERT_TRUE(run) << run.error().display();
    expect_whole_road(*run, folder);
    for (const char* foreign : {"failed to create display", "XDG_RUNTIME_DIR"})
        EXPECT_EQ(run->err.find(foreign), std::string::npos) << run->err;
}

// Two monitors of different sizes with the pointer on the second: the editor cuts the
// capture to that monitor, so every step after the placement works on 1280x1024, whose
// region corner at 0.2 of the height is not a whole number of pixels.
TEST_F(DiagnosticRunX11, RunsOnTheSecondOfTwoMonitors) {
    std::string display;
    test::ChildProcess xorg = test::start_dummy_xorg(root_ / "xorg", display);
    ASSERT_FALSE(display.empty()) << test::read_text_file((root_ / "xorg" / "xorg.log").string());
    test::ScopedEnv on_dummy("DISPLAY", display);
    ASSERT_TRUE(test::lay_out_two_dummy_monitors());
    int status = -1;
    test::run_capture("xdotool mousemove --sync 2500 500", &status);
    ASSERT_EQ(status, 0);

    const std::filesystem::path folder = root_ / "out";
    Result<ProbeOutput> run = run_on_x11({"--linux-diagnostic", folder.string()});
    ASSERT_TRUE(run) << run.error().display();
    expect_whole_road(*run, folder);
    EXPECT_NE(run->out.find("dimensions: 640-40 x (461+10)-10 applied, 600 x "), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("document: 640x512 reopened in a window, 1936x1024 refused"), std::string::npos)
        << run->out;
    Result<BgraImage> frame = decode_png_file(folder / "frame.png");
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(frame->width, 1280u);
    EXPECT_EQ(frame->height, 1024u);
}

struct ModeCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> unset;
    int exit;
    std::string out_prefix;
    std::string err;
};

class ProbeModesX11 : public testing::TestWithParam<ModeCase> {};

TEST_P(ProbeModesX11, PrintTheirLineOrTheirError) {
    const ModeCase& c = GetParam();
    for (const std::string& name : c.unset) unsetenv(name.c_str());
    Result<ProbeOutput> run = run_on_x11(c.args, 60s);
    ASSERT_TRUE(run) << run.error().display();
    EXPECT_EQ(test::exit_code(run->status), c.exit) << run->err;
    EXPECT_TRUE(run->out.starts_with(c.out_prefix)) << run->out;
    if (c.out_prefix.empty()) {
        EXPECT_EQ(run->out, "");
    }
    EXPECT_NE(run->err.find(c.err), std::string::npos) << run->err;
}

INSTANTIATE_TEST_SUITE_P(Modes, ProbeModesX11,
                         testing::Values(ModeCase{"FolderMissing",
                                                  {"--linux-diagnostic"},
                                                  {},
                                                  1,
                                                  "",
                                                  "quorvelle: --linux-diagnostic needs an output folder"},
                                         ModeCase{"X11Probe", {"--linux-x11-probe"}, {}, 0, "x11: ", ""},
                                         ModeCase{"MagnifierWithoutLabwc",
                                                  {"--linux-magnifier-probe"},
                                                  {"LABWC_PID"},
                                                  1,
                                                  "",
                                                  "quorvelle: magnifier: LABWC_PID is not set"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
