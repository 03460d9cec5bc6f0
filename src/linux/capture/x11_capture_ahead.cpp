#include "linux/capture/x11_capture_ahead.h"

#include <system_error>

namespace qv {

X11CaptureAhead::X11CaptureAhead() {
    try {
        thread_ = std::thread([this] {
            Result<BgraImage> capture = capture_x11([this](std::uint32_t width, std::uint32_t height) {
                const std::lock_guard guard(lock_);
                size_.emplace(width, height);
                changed_.notify_all();
            });
            const std::lock_guard guard(lock_);
            capture_.emplace(std::move(capture));
            changed_.notify_all();
        });
    } catch (const std::system_error&) {
        // Taken on the caller's thread instead.
    }
}

X11CaptureAhead::~X11CaptureAhead() {
    if (thread_.joinable()) thread_.join();
}

Result<BgraImage> X11CaptureAhead::take(const CaptureSizeKnown& size_known) {
    if (taken_) return fail("the X11 capture was already taken");
    taken_ = true;
    if (!thread_.joinable()) return capture_x11(size_known);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return size_ || capture_; });
        size = size_;
    }
    // Told outside the lock: what it starts may take a while.
    if (size && size_known) size_known(size->first, size->second);
    thread_.join();
    return std::move(*capture_);
}

}  // namespace qv
