#pragma once

#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "linux/shell/shell.h"

namespace qv::shell {

// Whether the server lists monitors (RandR 1.5).
bool has_randr_monitors(xcb_connection_t* connection);

// The monitors of `screen` in the server's order, each at `scale`; without RandR the
// whole screen is the one monitor.
std::vector<Monitor> query_monitors(xcb_connection_t* connection, const xcb_screen_t* screen, bool randr, double scale);

// The monitor under the pointer, if the pointer is on one.
std::optional<Monitor> monitor_under_pointer(xcb_connection_t* connection, xcb_window_t root,
                                             const std::vector<Monitor>& monitors);

// The monitor closest to a point (the one it is on, when there is one).
std::optional<Monitor> nearest_monitor(const std::vector<Monitor>& monitors, double x, double y);

}  // namespace qv::shell
