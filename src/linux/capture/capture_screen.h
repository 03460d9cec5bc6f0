#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "core/bgra_image.h"
#include "core/error.h"
#include "linux/capture/capture_x11.h"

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

// The whole desktop, from the X server or the screenshot portal. `size_known` is told the
// size ahead of the pixels (the X server's reply, the portal file's header).
Result<BgraImage> capture_screen(const CaptureSizeKnown& size_known = {});

// A capture as it came: the X server's reply itself or the portal's decoded image. For a
// caller that only reads B, G, R (the instant screenshot's encoder): the fourth byte is
// whatever the source held.
struct ScreenPixels {
    explicit ScreenPixels(X11Screenshot shot);
    explicit ScreenPixels(BgraImage image);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> pixels;  // into `source`, which never moves its buffer

    // See X11Screenshot::keep_until_exit.
    void keep_until_exit();

private:
    std::variant<X11Screenshot, BgraImage> source_;
};

// capture_screen without the copy into an image of its own.
Result<ScreenPixels> capture_screen_pixels();

}  // namespace qv
