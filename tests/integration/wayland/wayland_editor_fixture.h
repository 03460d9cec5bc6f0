#pragma once

// The editor run as its own process on headless sway, captured through the screenshot
// portal, driven with a virtual pointer and keyboards and read back with grim and the
// files and clipboard it writes.
//
// The two outputs lie side by side in a 3200 x 1080 logical layout; the portal composes them
// at the largest scale, so the capture is 6400 x 2160 and holds two capture pixels per
// logical pixel on both outputs.

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/wayland/virtual_pointer.h"
#include "linux/editor/editor_input.h"
#include "support/desktop/child_process.h"
#include "support/desktop/screen.h"
#include "support/desktop/windowless_editor.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace qv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::uint32_t layout_w = 3200, layout_h = 1080;  // logical
inline constexpr int capture_grid = 2;                            // capture pixels per logical pixel

struct Output {
    const char* name;
    int scale;
    int x;                        // logical position in the layout
    std::uint32_t width, height;  // logical size
};

inline constexpr Output headless1{"HEADLESS-1", 1, 0, 1920, 1080};
inline constexpr Output headless2{"HEADLESS-2", 2, 1920, 1280, 720};

// A point on an output in its logical coordinates.
struct Spot {
    int x, y;
};

// A background of small cells in random colours, so that any offset, scaling or blur of
// the picture shows, that compresses well enough for the portal's screenshot to stay fast.
inline void write_background(const fs::path& path, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    const std::uint32_t columns = w / 7 + 1;
    std::vector<std::uint32_t> cells = test_pattern(columns, h / 5 + 1, seed);
    std::vector<std::uint32_t> words(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            words[std::size_t(y) * w + x] = cells[std::size_t(y / 5) * columns + x / 7];
    write_rgb_png(path, words, w, h);
}

inline std::string sway(const std::string& command) {
    int status = -1;
    std::string out = run_capture("swaymsg " + command, &status);
    EXPECT_EQ(status, 0) << "swaymsg " << command << ": " << out;
    return out;
}

class WaylandEditor : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (required_env("WAYLAND_DISPLAY").empty() || required_env("DBUS_SESSION_BUS_ADDRESS").empty() ||
            required_env("XDG_DESKTOP_PORTAL_DIR").empty())
            return;
        backgrounds_ = fs::temp_directory_path() / ("qv-sway-bg-" + std::to_string(getpid()));
        fs::create_directories(backgrounds_);
        write_background(backgrounds_ / "1.png", 1920, 1080, 3);
        write_background(backgrounds_ / "2.png", 2560, 1440, 5);
        swaybg_ = std::make_unique<ChildProcess>(
            start_process({"swaybg", "-o", headless1.name, "-i", (backgrounds_ / "1.png").string(), "-m", "fill", "-o",
                           headless2.name, "-i", (backgrounds_ / "2.png").string(), "-m", "fill"}));
        // Both outputs show their cells once the backgrounds are drawn.
        auto patterned = [](int x) {
            std::vector<std::uint32_t> p = read_wayland_region(x, 0, 14, 10, 1);
            return p.size() == 140 && std::count(p.begin(), p.end(), p[0]) < 100;
        };
        if (!wait_for([&] { return patterned(headless1.x) && patterned(headless2.x); }, 60s, 100ms)) {
            ADD_FAILURE() << "swaybg never drew the backgrounds";
            return;
        }
        // No window of the program left over from earlier tests may be part of the desktop.
        if (!wait_for([] { return !program_windows_shown(); }, 20s, 50ms)) {
            ADD_FAILURE() << "a window of the program stays on the desktop";
            return;
        }
        std::uint32_t w = 0, h = 0;
        desktop_ = read_wayland_layout(w, h);
        if (w != layout_w * capture_grid || h != layout_h * capture_grid) {
            ADD_FAILURE() << "the layout reads back as " << w << "x" << h;
            desktop_.clear();
        }
        pointer_ = std::make_unique<VirtualPointer>();
        // A keyboard that stays: the seat keeps its keyboard while each wtype brings and
        // takes away its own, so the editor holds the keyboard before the first key comes.
        keyboard_ = std::make_unique<ChildProcess>(start_process({"wtype", "-s", "3600000"}));
        if (!wait_for([] { return run_capture("swaymsg -t get_inputs").find("\"keyboard\"") != std::string::npos; },
                      20s, 50ms))
            ADD_FAILURE() << "the lasting virtual keyboard never appeared";
    }
    static void TearDownTestSuite() {
        // The compositor is left as the harness made it: the user on the first output.
        run_capture(std::string("swaymsg focus output ") + headless1.name);
        pointer_.reset();
        keyboard_.reset();
        swaybg_.reset();
        fs::remove_all(backgrounds_);
    }

    void SetUp() override {
        ASSERT_FALSE(desktop_.empty()) << "no desktop to capture";
        ASSERT_TRUE(pointer_ && pointer_->ready()) << "no virtual pointer";
        home_ = temp_.path();
        fs::create_directories(home_ / "Pictures");
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
    }

    static std::uint32_t desktop_at(int cx, int cy) { return desktop_[std::size_t(cy) * layout_w * capture_grid + cx]; }

    // The part of the capture under an output, as the editor keeps it.
    static BgraImage capture_of(const Output& o) {
        const std::uint32_t w = o.width * capture_grid, h = o.height * capture_grid;
        BgraImage image = *new_filled_image(w, h, 0xFF000000u);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t c = desktop_at(o.x * capture_grid + int(x), int(y));
                std::uint8_t* p = image.pixels.data() + (std::size_t(y) * w + x) * 4;
                p[0] = std::uint8_t(c), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c >> 16), p[3] = 255;
            }
        image.x = o.x * capture_grid;
        return image;
    }
    static std::vector<std::uint32_t> desktop_crop(int cx, int cy, int w, int h) {
        std::vector<std::uint32_t> out;
        for (int y = cy; y < cy + h; ++y)
            for (int x = cx; x < cx + w; ++x) out.push_back(desktop_at(x, y));
        return out;
    }

    // What screen pixel (x, y) of output `o` shows of the capture: the mean of the capture
    // pixels it covers (two by two on the scale-1 output), channel by channel.
    static std::uint32_t capture_under(const Output& o, int x, int y) {
        const int n = capture_grid / o.scale;
        std::uint32_t word = 0;
        for (int shift : {0, 8, 16}) {
            std::uint32_t sum = 0;
            for (int dy = 0; dy < n; ++dy)
                for (int dx = 0; dx < n; ++dx)
                    sum += desktop_at(o.x * capture_grid + x * n + dx, y * n + dy) >> shift & 0xFF;
            word |= (sum + std::uint32_t(n * n) / 2) / std::uint32_t(n * n) << shift;
        }
        return word;
    }

    // Whether the output shows, around `at`, the capture dimmed (or, with `dim` false, as it is).
    static bool shows_capture(const Output& o, Spot at, bool dim) {
        std::vector<std::uint32_t> p = read_wayland_region(o.x + at.x, at.y, 4, 4, o.scale);
        const int n = 4 * o.scale;
        if (p.size() != std::size_t(n * n)) return false;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Dimming comes before the frame is reduced to the output, so a dimmed mean may
                // round apart from the mean of the dimmed pixels.
                const std::uint32_t want = capture_under(o, at.x * o.scale + x, at.y * o.scale + y);
                if (dim ? !close_to(p[std::size_t(y) * n + x], dimmed(want)) : p[std::size_t(y) * n + x] != want)
                    return false;
            }
        return true;
    }

    void move_to(const Output& o, Spot at) { pointer_->move_to(o.x + at.x, at.y, layout_w, layout_h); }

    std::string editor_stderr() { return read_text_file((home_ / "stderr").string()); }

    // Starts a capture with the user on output `o` and waits until it shows there, dimmed.
    // The screenshot holds the compositor's cursor: `pointer` keeps it off what the test
    // compares.
    ChildProcess start_capture(const Output& o, Spot pointer) {
        move_to(o, pointer);
        sway(std::string("focus output ") + o.name);
        ChildProcess editor = start_quorvelle({"--capture"}, (home_ / "stderr").string());
        // The portal's first screenshot starts its services.
        if (!wait_for([&] { return shows_capture(o, {10, 10}, true); }, 60s, 50ms)) {
            std::uint32_t w = 0, h = 0;
            const fs::path kept =
                fs::path(testing::TempDir()) / ("editor-wayland-start-" + std::string(o.name) + ".png");
            const std::vector<std::uint32_t> shown = read_wayland_output(o.name, o.scale, w, h);
            if (!shown.empty()) write_rgb_png(kept, shown, w, h);
            ADD_FAILURE() << "the dimmed capture never filled " << o.name << " (the output is kept in " << kept
                          << "); editor stderr: " << editor_stderr();
        }
        return editor;
    }

    // Drags from `from` to `to` on output `o` (the editor's own copy of the events goes to
    // `twin` in its pixels when given), and waits until the region shows undimmed.
    void drag_region(const Output& o, Spot from, Spot to, WindowlessEditor* twin = nullptr) {
        move_to(o, from);
        // The selection hint beside the pointer tells that the editor follows it, so the
        // press goes to the editor. It starts 20 interface pixels right of and below the
        // pointer; its text begins 6 further down. The interface keeps its logical size on
        // every output: the twin's scale is capture pixels per logical pixel.
        const int s = capture_grid;
        ASSERT_TRUE(wait_for(
            [&] {
                std::vector<std::uint32_t> p =
                    read_wayland_region(o.x + from.x + 22 * s, from.y + 11 * s, 4 * s, 2 * s, 1);
                return p.size() == std::size_t(8 * s * s) &&
                       std::all_of(p.begin(), p.end(), [](std::uint32_t c) { return close_to(c, 0x1B1B1E, 8); });
            },
            20s, 50ms))
            << "the selection hint never followed the pointer; " << editor_stderr();
        pointer_->set_button(BTN_LEFT, true);
        move_to(o, to);
        pointer_->set_button(BTN_LEFT, false);
        if (twin) {
            auto px = [&](int v) { return double(v * capture_grid); };
            handle_pointer_move(twin->app, px(from.x), px(from.y));
            handle_left_press(twin->app, twin->loop, px(from.x), px(from.y));
            handle_pointer_move(twin->app, px(to.x), px(to.y));
            handle_left_release(twin->app, px(to.x), px(to.y));
        }
        const Spot inside{from.x + (to.x - from.x) / 4, from.y + (to.y - from.y) / 4};
        ASSERT_TRUE(wait_for([&] { return shows_capture(o, inside, false); }, 20s, 50ms))
            << "the dragged region never showed; " << editor_stderr();
    }

    static bool program_windows_shown() {
        return run_capture("swaymsg -t get_tree").find("\"name\": \"Quorvelle\"") != std::string::npos;
    }

    // The confirmation that an editable save shows, once the editor has gone.
    static void close_confirmation() {
        ASSERT_TRUE(wait_for(program_windows_shown, 20s, 50ms)) << "no confirmation after the editable save";
        sway("'[title=\"^Quorvelle$\"]' kill");
        ASSERT_TRUE(wait_for([] { return !program_windows_shown(); }, 20s, 50ms)) << "the confirmation stayed";
    }

    // Types with wtype: its arguments, as one invocation.
    static void type(const std::string& arguments) {
        int status = -1;
        std::string out = run_capture("wtype " + arguments + " 2>&1", &status);
        ASSERT_EQ(status, 0) << "wtype " << arguments << ": " << out;
    }

    inline static fs::path backgrounds_;
    inline static std::unique_ptr<ChildProcess> swaybg_;
    inline static std::unique_ptr<VirtualPointer> pointer_;
    inline static std::unique_ptr<ChildProcess> keyboard_;
    inline static std::vector<std::uint32_t> desktop_;  // the layout at the capture's grid
    TempFolder temp_{"qv-editor-wl"};
    fs::path home_;
};

}  // namespace qv::test
