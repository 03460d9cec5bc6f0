#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "linux/editor/editor_app.h"
#include "linux/shell/shell.h"

namespace qv {

// One scripted step of a test run, called after each rendered redraw. A normal run does
// nothing; a document probe moves the first object and saves; a diagnostic run plays its
// next step and, after the last, checks, reports and ends the loop.
Status run_linux_diagnostic(EditorApp& app, shell::EventLoop& loop);

// The texts the script types into the size fields for a region of w x h.
std::string width_expression(double w);
std::string height_expression(double h);

// Whether the size fields gave the region w0 - 40 by h0 (both rounded), judged by its
// corners: the width and height as differences of floats need not come out whole.
bool size_fields_applied(const Box& before, const Box& after);

// The last rendered frame as an opaque PNG.
Status write_frame_image(const Pixmap& frame, const std::filesystem::path& path);

}  // namespace qv
