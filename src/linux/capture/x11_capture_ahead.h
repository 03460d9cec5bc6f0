#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/bgra_image.h"
#include "core/error.h"
#include "linux/capture/capture_x11.h"

namespace qv {

// An X11 capture begun on a thread of its own as the process starts: most of a capture's
// time is the X server's copying, and the program makes ready the rest meanwhile. Taken
// once, in the form it was begun for.
class X11CaptureAhead {
public:
    enum class Form : unsigned char {
        Image,         // copied into an image of its own on the thread, for take
        ServerPixels,  // the server's bytes as they came, for take_screenshot
    };
    explicit X11CaptureAhead(Form form = Form::Image);
    ~X11CaptureAhead();
    X11CaptureAhead(const X11CaptureAhead&) = delete;
    X11CaptureAhead& operator=(const X11CaptureAhead&) = delete;

    // Waits for the capture, telling `size_known` its size first, as soon as the server has.
    // Without a thread of its own the capture runs here.
    Result<BgraImage> take(const CaptureSizeKnown& size_known = {});
    Result<X11Screenshot> take_screenshot();

private:
    // Waits for the thread; false when there is none.
    bool wait(const CaptureSizeKnown& size_known);

    Form form_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_;
    std::optional<Result<X11Screenshot>> shot_;
    std::optional<Result<BgraImage>> image_;
    bool done_ = false;
    bool taken_ = false;
    std::thread thread_;
};

}  // namespace qv
