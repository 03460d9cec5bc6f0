#include "linux/clipboard/clipboard_client.h"

#include <cstdlib>
#include <string_view>

#include "linux/clipboard/wayland/wayland_clipboard.h"
#include "linux/clipboard/x11/x11_clipboard.h"

namespace qv {

std::vector<ClipboardBackend> clipboard_backend_order(const char* session_type, const char* wayland_display,
                                                      const char* display) {
    // The same rule the capture uses to tell the session: an explicit "x11" wins, then
    // the presence of a Wayland display, then the presence of an X display.
    if (session_type != nullptr && std::string_view(session_type) == "x11") return {ClipboardBackend::X11};
    std::vector<ClipboardBackend> order;
    if (wayland_display != nullptr) order.push_back(ClipboardBackend::Wayland);
    if (display != nullptr) order.push_back(ClipboardBackend::X11);
    return order;
}

Result<std::unique_ptr<ClipboardClient>> open_clipboard_client() {
    const std::vector<ClipboardBackend> order = clipboard_backend_order(
        std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
    if (order.empty()) return fail("no clipboard service: neither WAYLAND_DISPLAY nor DISPLAY is set");

    // The session's own service decides the error shown when every one fails.
    std::optional<Error> first_error;
    for (ClipboardBackend backend : order) {
        Result<std::unique_ptr<ClipboardClient>> client =
            backend == ClipboardBackend::Wayland ? open_wayland_clipboard() : open_x11_clipboard();
        if (client) return client;
        if (!first_error) first_error = client.error();
    }
    return fail(*first_error);
}

}  // namespace qv
