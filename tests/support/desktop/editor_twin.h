#pragma once

// The editor run inside a test process on the same capture, fed the same pointer events as
// the real one, without a window: the frame it renders is the one the screen must show.

#include <chrono>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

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

// A frame of the editor as the output shows it: drawn at the capture's size and presented
// onto a window of the output's pixels.
inline std::vector<std::uint32_t> as_shown(const Pixmap& frame, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> out(std::size_t{w} * h);
    FrameScaler scaler(frame, w, h, 0, w);
    for (std::uint32_t y = 0; y < h; ++y) scaler.row(y, out.data() + std::size_t(y) * w);
    return out;
}

// The editor of the test; see the top of this file.
struct EditorTwin {
    EditorApp app;
    IdleLoop loop;

    EditorTwin(BgraImage image, double scale) {
        app.text_engine.emplace(join_font_thread(spawn_font_thread()));
        EXPECT_TRUE(load_capture(app, fresh_capture_edit(std::move(image))));
        single_window_monitor(app, scale);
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
    const Pixmap& frame() {
        settle();
        EXPECT_TRUE(render_editor_frame(app));
        return app.capture_rgba_copy;
    }
};

}  // namespace qv::test
