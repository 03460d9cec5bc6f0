#pragma once

#include <wayland-client-core.h>

#include "core/error.h"

namespace qv {

// Connects to the compositor the environment names: a socket handed over in
// WAYLAND_SOCKET (used once: after that the descriptor is gone), else the socket named by
// WAYLAND_DISPLAY (an absolute path, or a name in XDG_RUNTIME_DIR; "wayland-0" by
// default). Unlike the client library's own lookup this never changes the environment,
// which other threads of the process may be reading.
Result<wl_display*> connect_wayland_display();

}  // namespace qv
