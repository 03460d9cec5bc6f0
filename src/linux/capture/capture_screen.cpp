/*
 * Captures the whole desktop, either as an image of its own or as the source's own bytes, picking
 * the path with choose_capture_path and using a capture begun ahead instead of starting a new one.
 * ScreenPixels keeps the X11 reply or the portal image alive in a variant, so its span stays valid
 * as long as the object does.
 */
#include "linux/capture/capture_screen.h"

#include "linux/capture/x11_capture_ahead.h"
#include "linux/portal/portal_screenshot.h"

namespace qv {

Result<BgraImage> capture_screen(const CaptureSizeKnown& size_known, const CaptureAhead& ahead) {
    auto from_portal = [&] {
        // A portal request begun ahead is taken and decoded here, and size_known reaches both
        // portal calls.
        if (ahead.portal != nullptr) return take_portal_screenshot(ahead.portal->take(), size_known);
        return portal_screenshot(size_known);
    };
    return capture_by_path<Result<BgraImage>>(
        choose_capture_path(),
        [&] { return ahead.x11 != nullptr ? ahead.x11->take(size_known) : capture_x11(size_known); }, from_portal);
}

// Members initialise in declaration order, so the span is read from shot before shot is moved into
// source_.
ScreenPixels::ScreenPixels(X11Screenshot shot)
    : width(shot.width()), height(shot.height()), pixels(shot.pixels()), source_(std::move(shot)) {}

ScreenPixels::ScreenPixels(BgraImage image)
    : width(image.width), height(image.height), pixels(image.pixels), source_(std::move(image)) {}

void ScreenPixels::keep_until_exit() {
    // A portal capture has already paid for a decode; only the X11 reply is worth keeping.
    if (auto* shot = std::get_if<X11Screenshot>(&source_)) shot->keep_until_exit();
}

Result<ScreenPixels> capture_screen_pixels(const CaptureAhead& ahead, const CaptureSizeKnown& x11_size_known) {
    auto from_x11 = [&]() -> Result<ScreenPixels> {
        Result<X11Screenshot> shot =
            ahead.x11 != nullptr ? ahead.x11->take_screenshot(x11_size_known) : grab_x11_root(x11_size_known);
        // The error is passed on through fail, since a Result of X11Screenshot does not convert to
        // one of ScreenPixels.
        if (!shot) return fail(shot.error());
        return ScreenPixels(std::move(*shot));
    };
    auto from_portal = [&]() -> Result<ScreenPixels> {
        Result<BgraImage> image =
            ahead.portal != nullptr ? take_portal_screenshot(ahead.portal->take(), {}) : portal_screenshot();
        if (!image) return fail(image.error());
        return ScreenPixels(std::move(*image));
    };
    return capture_by_path<Result<ScreenPixels>>(choose_capture_path(), from_x11, from_portal);
}

}  // namespace qv
