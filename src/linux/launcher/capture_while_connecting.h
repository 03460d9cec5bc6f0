#pragma once

#include <memory>

#include "core/bgra_image.h"
#include "core/error.h"
#include "linux/capture/capture_ahead.h"
#include "linux/capture/capture_x11.h"
#include "linux/shell/shell.h"

namespace qv {

// A capture and, when it could be made, the editor's event loop.
struct CaptureAndLoop {
    Result<BgraImage> capture;
    std::unique_ptr<shell::EventLoop> loop;  // null when it failed or was left to the editor
};

// Captures the screen as capture_screen does. In an X11 session the editor's own connection
// (the display, its keyboard, cursors and monitors) is made meanwhile: the server spends
// the capture's time copying pixels, which leaves this side waiting. No window is made
// before the capture is whole, so the capture never shows the editor. Elsewhere, or when no
// thread can be started, the capture runs alone and the loop is left to the editor.
// `ahead` as capture_screen takes it.
CaptureAndLoop capture_while_connecting(const CaptureSizeKnown& size_known, const CaptureAhead& ahead = {});

}  // namespace qv
