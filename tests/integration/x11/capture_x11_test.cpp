#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "linux/capture/capture_x11.h"
#include "linux/capture/x11_capture_ahead.h"
#include "support/desktop/child_process.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

// Paints the root window of `display` with a picture that has gradients, noise and text,
// so that every channel of every pixel matters, and returns the picture as decoded.
qv::BgraImage paint_root(const std::string& display, const fs::path& folder, int width, int height) {
    const fs::path picture = folder / "root.png";
    int status = -1;
    qv::test::run_capture("convert -seed 7 -size " + std::to_string(width) + "x" + std::to_string(height) +
                              " plasma:red-blue -attenuate 0.3 +noise Gaussian -fill white -pointsize 40"
                              " -draw \"text 50,100 'Quorvelle root'\" -depth 8 PNG24:" +
                              picture.string() + " 2>&1",
                          &status);
    EXPECT_EQ(status, 0);
    // display exits with 1 after setting the root's background: the capture below is the check.
    qv::test::run_capture("DISPLAY=" + display + " display -window root " + picture.string() + " 2>&1");
    auto image = qv::decode_png_file(picture);
    EXPECT_TRUE(image) << image.error().display();
    return image ? *image : qv::BgraImage{};
}

// Captures until the root shows `expected` (the server paints on its own schedule).
qv::Result<qv::BgraImage> capture_when_painted(const qv::BgraImage& expected) {
    qv::Result<qv::BgraImage> capture;
    qv::test::wait_for([&] {
        capture = qv::capture_x11();
        return !capture || *capture == expected;
    });
    return capture;
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

TEST(CaptureX11, CapturesThePaintedRootPixelForPixel) {
    const std::string display = qv::test::required_env("DISPLAY");
    ASSERT_FALSE(display.empty());
    qv::test::TempFolder scratch("capture_x11");
    const qv::BgraImage painted = paint_root(display, scratch.path(), 1920, 1080);
    ASSERT_EQ(painted.width, 1920u);

    auto capture = capture_when_painted(painted);
    ASSERT_TRUE(capture) << capture.error().display();
    EXPECT_EQ(capture->width, 1920u);
    EXPECT_EQ(capture->height, 1080u);
    EXPECT_TRUE(*capture == painted) << "the capture differs from the painted root";
    bool opaque = true;
    for (std::size_t at = 3; at < capture->pixels.size(); at += 4) opaque = opaque && capture->pixels[at] == 255;
    EXPECT_TRUE(opaque);
}

// The executable begins the capture before it loads the program, which takes it later.
TEST(CaptureX11, ACaptureBegunAheadIsTheRootToldItsSizeFirstAndTakenOnce) {
    const std::string display = qv::test::required_env("DISPLAY");
    ASSERT_FALSE(display.empty());
    qv::test::TempFolder scratch("capture_x11");
    const qv::BgraImage painted = paint_root(display, scratch.path(), 1920, 1080);
    auto shown = capture_when_painted(painted);
    ASSERT_TRUE(shown && *shown == painted) << "the root never showed the picture";

    qv::X11CaptureAhead ahead;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> told;
    auto capture = ahead.take([&](std::uint32_t width, std::uint32_t height) { told.emplace(width, height); });
    ASSERT_TRUE(capture) << capture.error().display();
    EXPECT_EQ(told, std::make_pair(1920u, 1080u));
    EXPECT_TRUE(*capture == painted) << "the capture differs from the painted root";
    auto again = ahead.take();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "the X11 capture was already taken");
}

TEST(CaptureX11, ACaptureBegunAheadWithoutAServerGivesTheConnectionsError) {
    const qv::test::ScopedEnv display("DISPLAY", std::string(":9999"));
    qv::X11CaptureAhead ahead;
    bool told = false;
    auto capture = ahead.take([&](std::uint32_t, std::uint32_t) { told = true; });
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().display(), "cannot connect to the X11 display \":9999\"");
    EXPECT_FALSE(told);
}

TEST(CaptureX11, InstantScreenshotWritesOneNewPngOfTheRoot) {
    const std::string display = qv::test::required_env("DISPLAY");
    ASSERT_FALSE(display.empty());
    qv::test::TempFolder scratch("capture_x11");
    const qv::BgraImage painted = paint_root(display, scratch.path(), 1920, 1080);
    ASSERT_TRUE(capture_when_painted(painted).value_or(qv::BgraImage{}) == painted);

    // The desktop folder comes from the user-dirs file; a file already there stays.
    const fs::path home = scratch.path() / "home";
    const fs::path desktop = home / "My Desktop";
    fs::create_directories(home / ".config");
    fs::create_directories(desktop);
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/My Desktop\"\n";
    std::ofstream(desktop / "001.png") << "already here";

    int status = -1;
    const std::string output =
        qv::test::run_capture("env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME='" + home.string() +
                                  "' XDG_CONFIG_HOME='" + (scratch.path() / "config").string() +
                                  "' XDG_SESSION_TYPE=x11 DISPLAY=" + display + " " + QV_BINARY + " --instant 2>&1",
                              &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");

    const auto files = files_in(desktop);
    ASSERT_EQ(files.size(), 2u);
    const fs::path written = files[0].filename() == "001.png" ? files[1] : files[0];
    EXPECT_EQ(written.extension(), ".png");
    auto saved = qv::decode_png_file(written);
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_TRUE(*saved == painted) << "the saved PNG differs from the painted root";
}

// A private Xvfb with a screen of the given depth, stopped by its process id.
class PrivateXvfb {
public:
    explicit PrivateXvfb(const std::string& screen)
        : server_(
              qv::test::start_process({"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, &display_)) {}
    const std::string& display() const { return display_; }

private:
    std::string display_;
    qv::test::ChildProcess server_;
};

TEST(CaptureX11, RootsWithoutEightBitChannelsAreRefused) {
    for (const char* screen : {"640x480x16", "640x480x30", "640x480x8"}) {
        PrivateXvfb server(screen);
        ASSERT_FALSE(server.display().empty());
        int status = -1;
        // The probe reads the X server alone, without the portal fall-back.
        const std::string output =
            qv::test::run_capture("DISPLAY=" + server.display() + " " + QV_BINARY + " --linux-x11-probe 2>&1", &status);
        EXPECT_EQ(status, 1) << screen;
        EXPECT_EQ(output, "quorvelle: unsupported X11 pixel format\n") << screen;
    }
    PrivateXvfb deep("640x480x24");
    int status = -1;
    EXPECT_EQ(qv::test::run_capture("DISPLAY=" + deep.display() + " " + QV_BINARY + " --linux-x11-probe", &status),
              "x11: 640x480\n");
    EXPECT_EQ(status, 0);
}

TEST(CaptureX11, AMissingServerIsAConnectionError) {
    int status = -1;
    const std::string output =
        qv::test::run_capture(std::string("DISPLAY=:4999 ") + QV_BINARY + " --linux-x11-probe 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "quorvelle: cannot connect to the X11 display \":4999\"\n");
}

}  // namespace
