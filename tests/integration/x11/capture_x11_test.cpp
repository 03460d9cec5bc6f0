#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "linux/capture/capture_screen.h"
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

// Fills the whole root (over any window) red and blue in turn, each fill carried out
// before the next is sent, until it goes: a screen that changes all the time.
class RootRepainter {
public:
    explicit RootRepainter(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0) return;
        thread_ = std::jthread([this](std::stop_token stop) { paint(stop); });
    }
    ~RootRepainter() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        xcb_disconnect(connection_);
    }
    bool painting() const { return thread_.joinable(); }
    std::uint64_t fills() const { return fills_; }

private:
    void paint(const std::stop_token& stop) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_gcontext_t gc = xcb_generate_id(connection_);
        const std::uint32_t values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
        xcb_create_gc(connection_, gc, screen->root, XCB_GC_SUBWINDOW_MODE, values);
        const xcb_rectangle_t whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
        for (std::uint64_t fill = 0; !stop.stop_requested(); ++fill) {
            const std::uint32_t colour = fill % 2 == 0 ? 0xFF0000u : 0x0000FFu;
            xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(connection_, screen->root, gc, 1, &whole);
            std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
            if (xcb_connection_has_error(connection_) != 0) return;
            fills_ = fill + 1;
        }
    }

    xcb_connection_t* connection_ = nullptr;
    std::atomic<std::uint64_t> fills_{0};
    std::jthread thread_;
};

enum class Colour { Red, Blue, Mixed };

// B, G, R and any fourth byte: the colour every pixel has, or Mixed.
Colour colour_of(std::span<const std::uint8_t> pixels) {
    if (pixels.size() < 4) return Colour::Mixed;
    const bool red = pixels[2] == 255 && pixels[0] == 0;
    const bool blue = pixels[0] == 255 && pixels[2] == 0;
    if ((!red && !blue) || pixels[1] != 0) return Colour::Mixed;
    for (std::size_t at = 0; at < pixels.size(); at += 4)
        if (pixels[at] != pixels[0] || pixels[at + 1] != 0 || pixels[at + 2] != pixels[2]) return Colour::Mixed;
    return red ? Colour::Red : Colour::Blue;
}

// Runs `capture` again and again while the screen changes under it: every capture is one
// colour, and both colours are seen (the screen did change between captures). Past the
// `captures` asked for, it goes on, boundedly, until both colours were seen: a server
// that serves the painter and the captures in turn can give a few captures in a row the
// same colour.
template <class Capture>
void expect_whole_moments(const std::string& display, int captures, Capture&& capture) {
    RootRepainter repainter(display);
    ASSERT_TRUE(repainter.painting());
    ASSERT_TRUE(qv::test::wait_for([&] { return repainter.fills() >= 2; }));
    bool red = false, blue = false;
    for (int run = 0; run < captures || (!(red && blue) && run < captures + 100); ++run) {
        std::optional<std::vector<std::uint8_t>> pixels = capture();
        ASSERT_TRUE(pixels) << "capture " << run;
        const Colour colour = colour_of(*pixels);
        ASSERT_NE(colour, Colour::Mixed) << "capture " << run << " holds more than one moment of the screen";
        (colour == Colour::Red ? red : blue) = true;
    }
    EXPECT_TRUE(red && blue) << "the screen never changed between captures";
}

std::optional<std::vector<std::uint8_t>> opaque_pixels(qv::Result<qv::BgraImage> image) {
    if (!image) {
        ADD_FAILURE() << image.error().display();
        return std::nullopt;
    }
    for (std::size_t at = 3; at < image->pixels.size(); at += 4)
        if (image->pixels[at] != 255) {
            ADD_FAILURE() << "a pixel is not opaque";
            return std::nullopt;
        }
    return std::move(image->pixels);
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

// Each capture path reads the screen as it was at one moment, however fast it changes:
// the editor's capture begun ahead, the diagnostic's capture_screen, and the instant
// screenshot's pixels as the server sent them.
TEST(CaptureX11, EveryCaptureHoldsOneMomentOfAChangingScreen) {
    const std::string display = qv::test::required_env("DISPLAY");
    ASSERT_FALSE(display.empty());
    const qv::test::ScopedEnv session("XDG_SESSION_TYPE", std::string("x11"));
    expect_whole_moments(display, 25, [] { return opaque_pixels(qv::X11CaptureAhead().take()); });
    expect_whole_moments(display, 25, [] { return opaque_pixels(qv::capture_screen()); });
    expect_whole_moments(display, 25, []() -> std::optional<std::vector<std::uint8_t>> {
        auto shot = qv::capture_screen_pixels();
        if (!shot) return std::nullopt;
        return std::vector<std::uint8_t>(shot->pixels.begin(), shot->pixels.end());
    });
}

TEST(CaptureX11, EveryInstantScreenshotHoldsOneMomentOfAChangingScreen) {
    const std::string display = qv::test::required_env("DISPLAY");
    ASSERT_FALSE(display.empty());
    qv::test::TempFolder scratch("capture_x11");
    const fs::path home = scratch.path() / "home";
    const fs::path desktop = home / "Desktop";
    fs::create_directories(desktop);
    const std::string command = "env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME='" + home.string() +
                                "' XDG_CONFIG_HOME='" + (scratch.path() / "config").string() +
                                "' XDG_SESSION_TYPE=x11 DISPLAY=" + display + " " + QV_BINARY + " --instant 2>&1";
    expect_whole_moments(display, 8, [&]() -> std::optional<std::vector<std::uint8_t>> {
        int status = -1;
        const std::string output = qv::test::run_capture(command, &status);
        EXPECT_EQ(status, 0) << output;
        const auto files = files_in(desktop);
        if (files.size() != 1) return std::nullopt;
        auto saved = qv::decode_png_file(files[0]);
        fs::remove(files[0]);
        return opaque_pixels(std::move(saved));
    });
}

// A server without the shared-memory extension is read with the one core request, at 4K
// too (a reply far larger than the server's largest request).
TEST(CaptureX11, AServerWithoutSharedMemoryIsReadWithOneCoreRequest) {
    struct Size {
        const char* screen;
        int captures;
    };
    for (const auto& [screen, captures] : {Size{"1920x1080x24", 10}, Size{"3840x2160x24", 4}}) {
        std::string display;
        qv::test::ChildProcess server = qv::test::start_process(
            {"Xvfb", "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-extension", "MIT-SHM"}, &display);
        ASSERT_FALSE(display.empty()) << screen;
        xcb_connection_t* probe = xcb_connect(display.c_str(), nullptr);
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(probe, &xcb_shm_id);
        EXPECT_TRUE(shm != nullptr && !shm->present) << "the server still offers shared memory";
        xcb_disconnect(probe);

        const qv::test::ScopedEnv env("DISPLAY", display);
        expect_whole_moments(display, captures, [] { return opaque_pixels(qv::capture_x11()); });
        auto capture = qv::capture_x11();
        ASSERT_TRUE(capture) << capture.error().display();
        EXPECT_EQ(std::to_string(capture->width) + "x" + std::to_string(capture->height) + "x24", screen);
    }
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
