#include "linux/capture/x11_capture_ahead.h"

#include <system_error>

namespace qv {

X11CaptureAhead::X11CaptureAhead(Form form) : form_(form) {
    try {
        thread_ = std::thread([this] {
            Result<X11Screenshot> shot = grab_x11_root([this](std::uint32_t width, std::uint32_t height) {
                const std::lock_guard guard(lock_);
                size_.emplace(width, height);
                changed_.notify_all();
            });
            std::optional<Result<BgraImage>> image;
            if (form_ == Form::Image) image.emplace(shot ? std::move(*shot).take_image() : fail(shot.error()));
            const std::lock_guard guard(lock_);
            if (image)
                image_ = std::move(image);
            else
                shot_.emplace(std::move(shot));
            done_ = true;
            changed_.notify_all();
        });
    } catch (const std::system_error&) {
        // Taken on the caller's thread instead.
    }
}

X11CaptureAhead::~X11CaptureAhead() {
    if (thread_.joinable()) thread_.join();
}

bool X11CaptureAhead::wait(const CaptureSizeKnown& size_known) {
    if (!thread_.joinable()) return false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return size_ || done_; });
        size = size_;
    }
    // Told outside the lock: what it starts may take a while.
    if (size && size_known) size_known(size->first, size->second);
    thread_.join();
    return true;
}

Result<BgraImage> X11CaptureAhead::take(const CaptureSizeKnown& size_known) {
    if (taken_) return fail("the X11 capture was already taken");
    taken_ = true;
    if (!wait(size_known)) return capture_x11(size_known);
    if (image_) return std::move(*image_);
    if (!*shot_) return fail(shot_->error());
    return std::move(**shot_).take_image();
}

Result<X11Screenshot> X11CaptureAhead::take_screenshot() {
    if (form_ != Form::ServerPixels) return fail("the X11 capture was begun as an image");
    if (taken_) return fail("the X11 capture was already taken");
    taken_ = true;
    if (!wait({})) return grab_x11_root();
    return std::move(*shot_);
}

}  // namespace qv
