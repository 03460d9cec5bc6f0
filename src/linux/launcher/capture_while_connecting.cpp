#include "linux/launcher/capture_while_connecting.h"

#include <optional>
#include <system_error>
#include <thread>

#include "linux/capture/capture_screen.h"

namespace qv {

CaptureAndLoop capture_while_connecting(const CaptureSizeKnown& size_known) {
    // The portal's capture is a dialogue with the compositor whose outcome decides which
    // display the editor may use: its loop waits for it.
    if (choose_capture_path() != CapturePath::X11ThenPortal) return {capture_screen(size_known), nullptr};
    std::optional<Result<BgraImage>> captured;
    std::thread capture;
    try {
        capture = std::thread([&] { captured.emplace(capture_screen(size_known)); });
    } catch (const std::system_error&) {
        return {capture_screen(size_known), nullptr};
    }
    // A loop that cannot be made now is made again by the editor, which reports its error
    // after any error of the capture, as it always has.
    Result<std::unique_ptr<shell::EventLoop>> loop = shell::create_event_loop();
    capture.join();
    CaptureAndLoop out{std::move(*captured), nullptr};
    if (loop) out.loop = std::move(*loop);
    return out;
}

}  // namespace qv
