#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <variant>

#include "core/bgra_image.h"
#include "core/error.h"
#include "linux/capture/capture_ahead.h"
#include "linux/capture/capture_path.h"
#include "linux/capture/capture_x11.h"

namespace qv {

// The whole desktop, from the X server or the screenshot portal. `size_known` is told the
// size ahead of the pixels (the X server's reply, the portal file's header). A capture
// already begun (`ahead`) is the one used.
Result<BgraImage> capture_screen(const CaptureSizeKnown& size_known = {}, const CaptureAhead& ahead = {});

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

// capture_screen without the copy into an image of its own; `ahead` as capture_screen
// takes it, its X11 capture begun as the server's pixels. `x11_size_known` is told the
// size while the X server is still sending the pixels; the portal's path does not tell it,
// since its decode keeps every thread busy.
Result<ScreenPixels> capture_screen_pixels(const CaptureAhead& ahead = {}, const CaptureSizeKnown& x11_size_known = {});

}  // namespace qv
