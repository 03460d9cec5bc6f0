/*
 * Implements the event loop over a Wayland connection. It owns the display, the bound globals and
 * the outputs, plus a map from surfaces to windows; a keyboard and a pointer object post events
 * through it. connect opens the display and runs setup. The shared EventLoop::run then alternates
 * dispatch_pending, which reads and dispatches without blocking and serves key repeat, with wait,
 * which polls the socket until data comes or the deadline passes. A window registers through
 * add_window and must call remove_window before it goes away, which also drops its queued events
 * and any pointer or keyboard focus on it.
 */
#include "linux/shell/wayland/wayland_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <wayland-client.h>

#include "linux/virtual_pointer/wayland_connection.h"
#include "wayland/fractional-scale-v1-client-protocol.h"
#include "wayland/toplevel-decoration-client-protocol.h"
#include "wayland/viewporter-client-protocol.h"
#include "wayland/xdg-output-unstable-v1-client-protocol.h"
#include "wayland/xdg-shell-client-protocol.h"

namespace qv::shell {

WaylandLoop::WaylandLoop(wl_display* display)
    : display_(display),
      keyboard_(std::make_unique<WaylandKeyboard>(*this)),
      pointer_(std::make_unique<WaylandPointer>(*this)) {}

Result<std::unique_ptr<WaylandLoop>> WaylandLoop::connect() {
    // Connected first: the keyboard begins building its compose table as it is made, and an
    // X11 session, which tries Wayland first, would wait for that table only to drop it.
    Result<wl_display*> display = connect_wayland_display();
    if (!display) return fail("no Wayland compositor answered");
    // A setup failure destroys the loop here, which disconnects the display.
    std::unique_ptr<WaylandLoop> loop(new WaylandLoop(*display));
    if (Status s = loop->setup(); !s) return std::unexpected(s.error());
    return loop;
}

WaylandLoop::~WaylandLoop() {
    // With no display there is nothing to release.
    if (display_ == nullptr) return;
    // Keyboard and pointer go first, before the seat they were obtained from is destroyed.
    pointer_.reset();
    keyboard_.reset();
    if (globals_.seat != nullptr) wl_seat_destroy(globals_.seat);
    for (auto& output : outputs_) destroy_output(*output);
    if (globals_.decoration_manager != nullptr) zxdg_decoration_manager_v1_destroy(globals_.decoration_manager);
    if (globals_.fractional_manager != nullptr) wp_fractional_scale_manager_v1_destroy(globals_.fractional_manager);
    if (globals_.viewporter != nullptr) wp_viewporter_destroy(globals_.viewporter);
    if (globals_.xdg_output_manager != nullptr) zxdg_output_manager_v1_destroy(globals_.xdg_output_manager);
    if (globals_.wm_base != nullptr) xdg_wm_base_destroy(globals_.wm_base);
    if (globals_.shm != nullptr) wl_shm_destroy(globals_.shm);
    if (globals_.compositor != nullptr) wl_compositor_destroy(globals_.compositor);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    // The display is disconnected last, after every proxy made on it is destroyed.
    wl_display_disconnect(display_);
}

Status WaylandLoop::connection_status() const {
    // wl_display_get_error gives an errno value, or 0 while the connection is sound, so strerror
    // can name the failure.
    if (int code = wl_display_get_error(display_); code != 0) {
        return fail("the connection to the Wayland compositor failed (" + std::string(std::strerror(code)) + ")");
    }
    return {};
}

Status WaylandLoop::roundtrip() {
    // A negative result is a failure; the connection's errno detail is reported when there is one.
    if (wl_display_roundtrip(display_) >= 0) return {};
    if (Status s = connection_status(); !s) return s;
    return fail("the connection to the Wayland compositor failed");
}

WaylandWindow* WaylandLoop::find(wl_surface* surface) const {
    auto found = windows_.find(surface);
    return found == windows_.end() ? nullptr : found->second;
}

const WaylandOutput* WaylandLoop::find_output(wl_output* output) const {
    for (const auto& o : outputs_) {
        if (o->output == output) return o.get();
    }
    return nullptr;
}

// Windows are keyed by surface, so input events, which name surfaces, find their window. A second
// window on the same surface would replace the first.
void WaylandLoop::add_window(WaylandWindow& window) { windows_[window.surface()] = &window; }

void WaylandLoop::remove_window(WaylandWindow& window) {
    windows_.erase(window.surface());
    forget_window(window.id());
    pointer_->forget(window);
    keyboard_->forget(window);
}

std::vector<Monitor> WaylandLoop::monitors() const {
    std::vector<Monitor> list;
    // An output is known once its first burst of events is done.
    for (const auto& output : outputs_) {
        if (output->done) list.push_back(output->monitor());
    }
    return list;
}

Result<std::unique_ptr<Window>> WaylandLoop::create_window(const WindowAttributes& attributes) {
    Result<std::unique_ptr<WaylandWindow>> window = WaylandWindow::create(*this, attributes);
    if (!window) return fail(window.error());
    return std::unique_ptr<Window>(std::move(*window));
}

Result<std::shared_ptr<CustomCursor>> WaylandLoop::create_custom_cursor(std::span<const std::uint8_t> rgba,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        std::uint32_t hot_x, std::uint32_t hot_y) {
    return pointer_->cursors().create(rgba, width, height, hot_x, hot_y);
}

Status WaylandLoop::dispatch_pending() {
    // prepare_read fails while events are already queued, so those are dispatched until the queue
    // is empty and reading may begin.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return connection_status();
    }
    // Requests are flushed before reading so that the compositor sees them before any wait.
    wl_display_flush(display_);
    pollfd pfd{wl_display_get_fd(display_), POLLIN, 0};
    // poll with timeout 0 only checks for data. When none is ready, the read intent is cancelled
    // so other readers are not held up.
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0) {
        if (wl_display_read_events(display_) < 0) return connection_status();
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return connection_status();
    // Key repeat is checked after the input is dispatched, so a release that just arrived stops
    // the repeat first.
    keyboard_->repeat_if_due();
    return connection_status();
}

Status WaylandLoop::wait(std::optional<Clock::time_point> until) {
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return connection_status();
    }
    wl_display_flush(display_);
    int timeout = -1;
    if (until) {
        // The time left is rounded up to whole milliseconds so the wait never ends before the
        // deadline; 1.2 ms left gives 2. A past deadline gives 0, and a far one is capped at
        // INT_MAX.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd pfd{wl_display_get_fd(display_), POLLIN, 0};
    const int ready = poll(&pfd, 1, timeout);
    if (ready > 0 && (pfd.revents & POLLIN) != 0) {
        if (wl_display_read_events(display_) < 0) return connection_status();
    } else {
        wl_display_cancel_read(display_);
        // A signal interrupting poll is not treated as an error; run simply goes round again.
        if (ready < 0 && errno != EINTR) return std::unexpected(Error::from_errno("poll"));
    }
    // Whatever arrived is dispatched, and repeat is checked, before returning.
    return dispatch_pending();
}

Status WaylandLoop::dispatch_blocking() {
    if (wl_display_dispatch(display_) < 0) return fail("Wayland dispatch failure");
    return {};
}

Result<std::unique_ptr<EventLoop>> create_wayland_event_loop() {
    Result<std::unique_ptr<WaylandLoop>> loop = WaylandLoop::connect();
    if (!loop) return std::unexpected(loop.error());
    return std::unique_ptr<EventLoop>(std::move(*loop));
}

}  // namespace qv::shell
