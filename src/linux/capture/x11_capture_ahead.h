#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/bgra_image.h"
#include "core/error.h"
#include "core/threads/ahead.h"
#include "linux/capture/capture_x11.h"

namespace qv {

// An X11 capture begun on a thread of its own as the process starts: most of a capture's
// time is the X server's copying, and the rest of the program loads meanwhile. Taken once,
// in the form it was begun for.
class X11CaptureAhead {
public:
    enum class Form : unsigned char {
        Image,         // copied into an image of its own on the thread, for take
        ServerPixels,  // the server's bytes as they came, for take_screenshot
    };
    explicit X11CaptureAhead(Form form = Form::Image);

    // Waits for the capture, telling `size_known` its size first, as soon as the server has.
    // Without a thread of its own the capture runs here.
    Result<BgraImage> take(const CaptureSizeKnown& size_known = {});
    Result<X11Screenshot> take_screenshot(const CaptureSizeKnown& size_known = {});

private:
    // The size the capture learnt from the server, for the taker ahead of the pixels.
    struct Size {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        bool finished = false;
        CaptureSizeKnown forward;  // when the capture runs on the taker's thread
        void tell(std::uint32_t width, std::uint32_t height);
        void finish();
    };
    // Tells `size_known` the size once the capture has it.
    void tell_size(const CaptureSizeKnown& size_known, bool running);

    Form form_;
    std::shared_ptr<Size> size_ = std::make_shared<Size>();
    Ahead<BgraImage> image_;
    Ahead<X11Screenshot> shot_;
};

}  // namespace qv
