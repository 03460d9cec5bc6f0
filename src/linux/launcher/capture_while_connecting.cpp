#include "linux/launcher/capture_while_connecting.h"

#include <optional>
#include <system_error>
#include <thread>

#include "linux/capture/capture_screen.h"

namespace qv {

CaptureAndLoop capture_while_connecting(const CaptureSizeKnown& size_known, const CaptureAhead& ahead) {
    // The portal's path keeps its own order: its round trip, not the connection, is what
    // the first frame waits for there.
    if (choose_capture_path() != CapturePath::X11ThenPortal) return {capture_screen(size_known, ahead), nullptr};
    std::optional<Result<BgraImage>> captured;
    // Joined however this returns: the capture writes into this frame.
    std::jthread capture;
    try {
        capture = std::jthread([&] { captured.emplace(capture_screen(size_known, ahead)); });
    } catch (const std::system_error&) {
        return {capture_screen(size_known, ahead), nullptr};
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
