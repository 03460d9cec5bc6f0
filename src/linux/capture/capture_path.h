#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace qv {

enum class CapturePath : unsigned char {
    X11ThenPortal,  // an X11 session: the portal only when the X server cannot be read
    PortalOnly,
};

// The path the session's environment points to. `lookup` returns a variable's value, or
// nothing when it is not set (set but empty is a value).
CapturePath choose_capture_path(const std::function<std::optional<std::string_view>(const char*)>& lookup);
// The same from the process's environment.
CapturePath choose_capture_path();

// Runs the path: on X11-first paths a portal success replaces the X11 error, a portal
// failure (a cancel included) is dropped in favour of the X11 error.
template <class Capture>
Capture capture_by_path(CapturePath path, const std::function<Capture()>& from_x11,
                        const std::function<Capture()>& from_portal) {
    if (path == CapturePath::PortalOnly) return from_portal();
    Capture x11 = from_x11();
    if (x11) return x11;
    Capture portal = from_portal();
    if (portal) return portal;
    return x11;
}

}  // namespace qv
