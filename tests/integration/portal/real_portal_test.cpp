/*
 * Exercises the real screenshot portal on the test compositor in two ways: one test calls
 * portal_screenshot directly and compares its size with the forecast made from the event loop's
 * monitors, and the other runs the program's --instant mode in a fresh home folder and checks the
 * PNG it saves. SetUp fails both tests unless the portal environment is present. Both tests also
 * expect the portal's temporary picture to be gone afterwards.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "linux/portal/portal_capture_size.h"
#include "linux/portal/portal_screenshot.h"
#include "linux/shell/shell.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Where the wlr backend always writes its picture.
const fs::path portal_output = "/tmp/out.png";

// Each test gets its own scratch folder, and SetUp fails the test when the portal variables are
// missing.
class RealPortalTest : public testing::Test {
protected:
    void SetUp() override {
        qv::test::required_env("WAYLAND_DISPLAY");
        qv::test::required_env("DBUS_SESSION_BUS_ADDRESS");
        if (qv::test::required_env("XDG_DESKTOP_PORTAL_DIR").empty())
            FAIL() << "run through scripts/test-env.sh --portal";
    }
    qv::test::TempFolder scratch_{"real_portal"};
};

TEST_F(RealPortalTest, CapturesBothOutputsAndRemovesThePortalsFile) {
    auto image = qv::portal_screenshot();
    ASSERT_TRUE(image) << image.error().display();
    // 1920x1080 beside 2560x1440 at scale 2, composed at the larger scale.
    EXPECT_EQ(image->width, 6400u);
    // The first output at scale 2 is 3840x2160; beside it, 2560x1440 gives a width of 3840 + 2560
    // = 6400 and a height of the taller one, 2160.
    EXPECT_EQ(image->height, 2160u);
    // Four bytes per BGRA pixel: 6400 * 2160 * 4 = 55,296,000 bytes.
    EXPECT_EQ(image->pixels.size(), std::size_t{6400} * 2160 * 4);
    // The portal's picture must have been deleted once it was read.
    EXPECT_FALSE(fs::exists(portal_output));

    // The forecast the editor makes from the monitors while the portal works.
    auto loop = qv::shell::create_event_loop();
    ASSERT_TRUE(loop) << loop.error().display();
    EXPECT_EQ(qv::foreseen_portal_capture_size((*loop)->monitors()), std::pair(image->width, image->height));
}

TEST_F(RealPortalTest, InstantScreenshotOnWaylandSavesThePortalsPicture) {
    const fs::path home = scratch_ / "home";
    fs::create_directories(home);
    int status = -1;
    // DISPLAY is unset so only Wayland is in reach, and HOME points into the scratch folder so the
    // Desktop folder is created there. Stderr is merged so any message fails the empty-output
    // check.
    const std::string output =
        qv::test::run_capture("env -u DISPLAY XDG_SESSION_TYPE=wayland HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
                                  (scratch_ / "config").string() + "' " + QV_BINARY + " --instant 2>&1",
                              &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
    // No user-dirs file: the Desktop folder of the home folder, created for the picture.
    const fs::path desktop = home / "Desktop";
    ASSERT_TRUE(fs::is_directory(desktop));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(desktop)) files.push_back(entry.path());
    // The run must have saved exactly one picture.
    ASSERT_EQ(files.size(), 1u);
    auto saved = qv::decode_png_file(files[0]);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(saved->width, 6400u);
    EXPECT_EQ(saved->height, 2160u);
    EXPECT_FALSE(fs::exists(portal_output));
}

}  // namespace
