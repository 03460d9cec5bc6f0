/*
 * Runs an X11 capture ahead, in one of two forms, and relays the size the server reports to
 * whichever caller takes the result. A shared Size record with its own mutex carries the size, a
 * finished flag and a callback to forward to; the capture writes it through tell and finish, and
 * the taker waits on it in tell_size before taking the result.
 */
#include "linux/capture/x11_capture_ahead.h"

namespace qv {

void X11CaptureAhead::Size::tell(std::uint32_t width, std::uint32_t height) {
    // The callback is copied under the lock but called after unlocking and notifying, so a slow
    // callback holds up neither the lock nor a waiting taker.
    CaptureSizeKnown to;
    {
        const std::lock_guard guard(lock);
        size.emplace(width, height);
        to = forward;
    }
    changed.notify_all();
    if (to) to(width, height);
}

void X11CaptureAhead::Size::finish() {
    {
        const std::lock_guard guard(lock);
        finished = true;
    }
    changed.notify_all();
}

X11CaptureAhead::X11CaptureAhead(Form form) : form_(form) {
    // Each lambda keeps its own shared_ptr copy of size_, so the record lives as long as any
    // lambda holding it.
    auto told = [size = size_](std::uint32_t width, std::uint32_t height) { size->tell(width, height); };
    if (form == Form::Image) {
        image_ = Ahead<BgraImage>([size = size_, told] {
            Result<BgraImage> image = capture_x11(told);
            // finish runs even when the capture failed, so a waiting taker wakes when no size ever
            // came.
            size->finish();
            return image;
        });
    } else {
        shot_ = Ahead<X11Screenshot>([size = size_, told] {
            Result<X11Screenshot> shot = grab_x11_root(told);
            size->finish();
            return shot;
        });
    }
}

void X11CaptureAhead::tell_size(const CaptureSizeKnown& size_known, bool running) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    {
        std::unique_lock guard(size_->lock);
        // No thread took the capture: it runs in take(), on this thread, and tells it itself.
        if (!running && !size_->finished) {
            size_->forward = size_known;
            return;
        }
        // Waits until a size is known or the capture has ended; one that ended without a size
        // tells size_known nothing.
        size_->changed.wait(guard, [&] { return size_->size || size_->finished; });
        size = size_->size;
    }
    // Told outside the lock: what it starts may take a while.
    if (size && size_known) size_known(size->first, size->second);
}

Result<BgraImage> X11CaptureAhead::take(const CaptureSizeKnown& size_known) {
    if (form_ != Form::Image) return fail("the X11 capture was begun as the server's pixels");
    // After the first take nothing is pending, so a second take fails instead of waiting.
    if (!image_.pending()) return fail("the X11 capture was already taken");
    tell_size(size_known, image_.running());
    return image_.take();
}

Result<X11Screenshot> X11CaptureAhead::take_screenshot(const CaptureSizeKnown& size_known) {
    if (form_ != Form::ServerPixels) return fail("the X11 capture was begun as an image");
    if (!shot_.pending()) return fail("the X11 capture was already taken");
    tell_size(size_known, shot_.running());
    return shot_.take();
}

}  // namespace qv
