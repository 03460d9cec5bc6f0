#pragma once

#include <string_view>

#include <xcb/xcb.h>

namespace qv::shell {

// Xft.dpi / 96 from the text of the RESOURCE_MANAGER property; 1 when it is absent or
// not a usable number.
double scale_from_resources(std::string_view resources);

// The scale the X resources of `root` give every monitor: X11 has one for the display.
double read_resource_scale(xcb_connection_t* connection, xcb_window_t root);

}  // namespace qv::shell
