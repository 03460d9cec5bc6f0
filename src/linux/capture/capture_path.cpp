/*
 * Chooses between the X11-first and portal-only capture paths from the session's environment
 * variables, with a second overload that reads them from the process environment.
 */
#include "linux/capture/capture_path.h"

#include <cstdlib>

#include "core/text/utf8.h"

namespace qv {

CapturePath choose_capture_path(const std::function<std::optional<std::string_view>(const char*)>& lookup) {
    // Only an XDG_SESSION_TYPE of exactly "x11" counts; any other value, or one that is not valid
    // UTF-8, falls through to the display variables.
    if (auto session = lookup("XDG_SESSION_TYPE"); session && is_valid_utf8(*session) && *session == "x11")
        return CapturePath::X11ThenPortal;
    // A set WAYLAND_DISPLAY, even an empty one, means portal only, and so does a session with
    // neither display set.
    if (lookup("WAYLAND_DISPLAY")) return CapturePath::PortalOnly;
    if (lookup("DISPLAY")) return CapturePath::X11ThenPortal;
    return CapturePath::PortalOnly;
}

CapturePath choose_capture_path() {
    return choose_capture_path([](const char* name) -> std::optional<std::string_view> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string_view(value);
    });
}

}  // namespace qv
