#pragma once

#include <vector>

#include "core/geometry/box.h"
#include "linux/editor/editor_app.h"
#include "linux/shell/shell.h"

namespace qv {

// The three notifications of the window shell, on the loop's thread.
void editor_resumed(EditorApp& app, shell::EventLoop& loop);
void editor_window_event(EditorApp& app, shell::EventLoop& loop, const shell::WindowEvent& event);
void editor_before_wait(EditorApp& app, shell::EventLoop& loop);

// Puts the window full screen on its monitor once the shell knows which one it is (or
// the placement deadline has passed) and, on a desktop of several monitors that the capture
// spans exactly, keeps only the part of the capture under that monitor.
Status place_on_monitor(EditorApp& app, shell::EventLoop& loop);

// One placeholder monitor covering the whole image, until the real ones are known. The
// interface is drawn in capture pixels: its scale is the window's `scale` times the capture
// pixels each physical pixel covers, so that it keeps its size on every output.
void single_window_monitor(EditorApp& app, double scale);

shell::Clock::time_point deadline_in_one_second();

// The monitors as rectangles on the grid an opened document's frame is measured on: on
// Wayland a whole-desktop capture's, at the largest output scale, not each output's own.
std::vector<Box> document_monitors(shell::Backend backend, const std::vector<shell::Monitor>& monitors);

}  // namespace qv
