#pragma once

// The editor run as its own process on the harness's X server, driven with xdotool and
// read back from the screen, the clipboard and the files it writes.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/quorv/container.h"
#include "support/desktop/child_process.h"
#include "support/desktop/screen.h"
#include "support/desktop/windowless_editor.h"
#include "support/desktop/x11_windows.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace qv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::uint32_t screen_w = 1920, screen_h = 1080;

// The RGB pixels of an image file, decoded by ImageMagick.
inline std::vector<std::uint32_t> read_image(const std::string& path, std::uint32_t& w, std::uint32_t& h) {
    std::string size = run_capture("identify -format '%w %h' " + path);
    w = h = 0;
    if (std::sscanf(size.c_str(), "%u %u", &w, &h) != 2) return {};
    std::string raw = run_capture("convert " + path + " -depth 8 rgb:-");
    std::vector<std::uint32_t> words;
    if (raw.size() != std::size_t{w} * h * 3) return words;
    words.resize(std::size_t{w} * h);
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto byte = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(raw[k])); };
        words[i] = byte(i * 3) << 16 | byte(i * 3 + 1) << 8 | byte(i * 3 + 2);
    }
    return words;
}

inline std::vector<std::uint32_t> crop(const std::vector<std::uint32_t>& screen, int x, int y, int w, int h,
                                       std::uint32_t stride = screen_w) {
    std::vector<std::uint32_t> out;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) out.push_back(screen[std::size_t(row) * stride + col]);
    return out;
}

// The scene an editable image holds, or none when it cannot be read.
inline std::optional<Scene> read_document(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto opened = read_quorv_document(bytes);
    if (!opened) return std::nullopt;
    return std::move(opened->scene);
}

class X11Editor : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(required_env("DISPLAY").empty());
        home_ = temp_.path();
        fs::create_directories(home_ / "Pictures");
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_SESSION_TYPE");
        // A desktop that is not one flat colour, so every pixel of a copy is checked.
        run_capture("convert -size 1920x1080 -seed 7 plasma:fractal " + (home_ / "root.png").string() +
                    " && display -window root " + (home_ / "root.png").string());
        desktop_ = read_x11_screen(0, 0, screen_w, screen_h);
        ASSERT_EQ(desktop_.size(), std::size_t{screen_w} * screen_h);
    }

    // The desktop as the editor captures it.
    BgraImage desktop_image() const {
        BgraImage image{screen_w, screen_h, std::vector<std::uint8_t>(std::size_t{screen_w} * screen_h * 4)};
        for (std::size_t i = 0; i < desktop_.size(); ++i) {
            const std::uint32_t c = desktop_[i];
            std::uint8_t* p = image.pixels.data() + i * 4;
            p[0] = std::uint8_t(c), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c >> 16), p[3] = 255;
        }
        return image;
    }

    // Waits until the editor shows the capture dimmed outside any region.
    void expect_dimmed_editor_on_screen() {
        bool shown = wait_for(
            [&] {
                std::vector<std::uint32_t> patch = read_x11_screen(10, 10, 4, 4);
                if (patch.size() != 16) return false;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        if (!close_to(patch[y * 4 + x], dimmed(desktop_[std::size_t(10 + y) * screen_w + 10 + x])))
                            return false;
                return true;
            },
            15s);
        ASSERT_TRUE(shown) << "the dimmed capture never appeared; editor stderr: "
                           << read_text_file((home_ / "stderr").string());
        expect_editor_focused();
    }

    // Waits until the window manager has given the editor the keyboard: keys sent before
    // that go to whichever window had it, and a busy machine can take a while.
    void expect_editor_focused() {
        X11Connection x;
        std::optional<X11WindowPlace> editor;
        ASSERT_TRUE(wait_for([&] { return (editor = find_viewable_window(x, "Quorvelle")).has_value(); }, 15s))
            << "no editor window";
        ASSERT_TRUE(wait_for_focus(x, editor->id, 15s)) << "the editor never got the keyboard";
    }

    // Drags the region (x0, y0)..(x1, y1) and waits until it shows undimmed.
    // A twin, when given, gets the same pointer events.
    void drag_region(int x0, int y0, int x1, int y1, WindowlessEditor* twin = nullptr) {
        int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        run_capture("xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1 mousemove " +
                    std::to_string(cx) + " " + std::to_string(cy) + " mousemove " + std::to_string(x1) + " " +
                    std::to_string(y1) + " mouseup 1");
        if (twin) {
            handle_pointer_move(twin->app, x0, y0);
            handle_left_press(twin->app, twin->loop, x0, y0);
            handle_pointer_move(twin->app, cx, cy);
            handle_pointer_move(twin->app, x1, y1);
            handle_left_release(twin->app, x1, y1);
        }
        ASSERT_TRUE(wait_for(
            [&] {
                std::vector<std::uint32_t> p = read_x11_screen(cx, cy, 1, 1);
                return p.size() == 1 && p[0] == desktop_[std::size_t(cy) * screen_w + cx];
            },
            15s))
            << "the dragged region never showed";
    }

    ChildProcess start(const std::vector<std::string>& args) {
        return start_quorvelle(args, (home_ / "stderr").string());
    }

    // The confirmation of an editable save stays up for two seconds, over whatever the next
    // step looks at: once it shows, it is taken off the screen.
    void dismiss_confirmation() {
        X11Connection x;
        std::optional<X11WindowPlace> shown;
        wait_for([&] { return (shown = find_viewable_window(x, "Quorvelle")).has_value(); }, 5s);
        if (shown) run_capture("xdotool windowunmap " + std::to_string(shown->id));
    }

    std::string editor_stderr() { return read_text_file((home_ / "stderr").string()); }

    // A capture in which the region (x0, y0)..(x1, y1) is dragged and `keys` pressed, which
    // must end the editor successfully.
    void capture_drag_and_press(int x0, int y0, int x1, int y1, const std::string& keys) {
        ChildProcess editor = start({"--capture"});
        expect_dimmed_editor_on_screen();
        drag_region(x0, y0, x1, y1);
        run_capture("xdotool key " + keys);
        ASSERT_EQ(editor.wait_exit(20s), 0) << editor_stderr();
    }

    // The clipboard's image; the clipboard helper owns the selection after the editor has gone.
    std::vector<std::uint32_t> clipboard_image(std::uint32_t& w, std::uint32_t& h) {
        const std::string png = (home_ / "clip.png").string();
        run_capture("xclip -o -selection clipboard -t image/png > " + png);
        return read_image(png, w, h);
    }

    TempFolder temp_{"qv-editor"};
    fs::path home_;
    std::vector<std::uint32_t> desktop_;
};

}  // namespace qv::test
