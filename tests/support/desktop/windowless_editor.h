#pragma once

// The editor without a window, for tests: its handlers are called with events and its
// frames are rendered into the frame buffer without being presented. The unit tests drive
// it alone; the desktop tests run it beside the real editor on the same capture, fed the
// same events, as the twin whose frame the screen must show.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "linux/editor/editor_app.h"
#include "linux/editor/editor_events.h"
#include "linux/editor/editor_frame.h"
#include "linux/editor/editor_input.h"
#include "linux/editor/run_editor.h"
#include "raster/present/frame_scaling.h"
#include "raster/text/font_thread.h"
#include "support/desktop/idle_loop.h"
#include "support/wait.h"
#include "ui/toolbar/wake_ups.h"

namespace qv::test {

struct WindowlessEditor {
    EditorApp app;
    IdleLoop loop;

    // `image` loaded as the program loads a capture, with its fonts, on one monitor of the
    // image's size at `scale`.
    WindowlessEditor(BgraImage image, double scale) {
        app.text_engine.emplace(join_font_thread(spawn_font_thread()));
        EXPECT_TRUE(load_capture(app, fresh_capture_edit(std::move(image))));
        single_window_monitor(app, scale);
    }
    // `image` as a fresh capture edit with `region` already selected and none of the
    // settings' rules applied, drawn with `engine`.
    WindowlessEditor(TextEngine engine, BgraImage image, double scale, Box region) {
        app.text_engine.emplace(std::move(engine));
        const double w = image.width, h = image.height;
        app.edit = fresh_capture_edit(std::move(image));
        EditorUiState& ui = app.edit.ui;
        ui.window_width = static_cast<std::uint32_t>(w);
        ui.window_height = static_cast<std::uint32_t>(h);
        ui.monitors = {{0, 0, w, h, scale}};
        ui.region = region;
        ui.selecting_region = false;
    }

    EditorState& state() { return app.edit.ui.state; }

    // Draws a frame without presenting it; the window-less app keeps it in its buffer.
    const Pixmap& frame() {
        if (app.frames.buffer.pixels.empty()) app.frames.buffer = *capture_to_rgba(app.edit.image);
        EXPECT_TRUE(render_editor_frame(app));
        return app.frames.buffer;
    }
    // Lets the interface's animations run out, as the idle editor's have.
    void settle() {
        EXPECT_TRUE(wait_for(
            [&] {
                editor_before_wait(app, loop);
                return !interface_wake_delay(app.edit.ui, shell::Clock::now());
            },
            std::chrono::seconds(10), std::chrono::milliseconds(16)));
    }
    // The frame of an editor left idle.
    const Pixmap& settled_frame() {
        settle();
        return frame();
    }

    // A key with its code (none for a character the layout types without one) and text.
    void key(std::optional<std::uint32_t> code, std::optional<std::string> text = std::nullopt, bool ctrl = false,
             bool shift = false, bool alt = false) {
        app.held.ctrl = ctrl;
        app.held.shift = shift;
        app.held.alt = alt;
        handle_key(app, code, text, loop);
        app.held.ctrl = app.held.shift = app.held.alt = false;
    }
    void type(std::string_view text) {
        for (char c : text) handle_key(app, std::nullopt, std::string(1, c), loop);
    }
    void drag(Point from, Point to) {
        handle_left_press(app, loop, from.x, from.y);
        handle_pointer_move(app, to.x, to.y);
        handle_left_release(app, to.x, to.y);
    }
};

// A frame of the editor as the output shows it: drawn at the capture's size and presented
// onto a window of the output's pixels.
inline std::vector<std::uint32_t> as_shown(const Pixmap& frame, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> out(std::size_t{w} * h);
    FrameScaler scaler(frame, w, h, 0, w);
    for (std::uint32_t y = 0; y < h; ++y) scaler.row(y, out.data() + std::size_t(y) * w);
    return out;
}

}  // namespace qv::test
