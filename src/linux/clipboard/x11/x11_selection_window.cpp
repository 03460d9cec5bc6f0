/*
 * Keeps a display connection and an unmapped input-only window for selection traffic. Events that
 * server_time sets aside are queued in pending_. next_event hands those out in arrival order
 * before wait_for_event blocks on the socket. wait_for_event polls the connection and an optional
 * cancel fd against a deadline, flushing requests first. max_property_bytes works out the server's
 * request-size limit once and caches it.
 */
#include "linux/clipboard/x11/x11_selection_window.h"

#include <poll.h>

#include <cerrno>

namespace qv {

Result<std::unique_ptr<X11SelectionWindow>> X11SelectionWindow::open() {
    Result<DisplayConnection> display = DisplayConnection::open();
    if (!display) return fail(display.error());
    xcb_connection_t* connection = display->get();
    xcb_window_t window = xcb_generate_id(connection);
    // PropertyChange events carry both INCR pieces and the timestamp trick in server_time.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, display->root(), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return std::unique_ptr<X11SelectionWindow>(new X11SelectionWindow(std::move(*display), window));
}

Error X11SelectionWindow::connection_error() const { return connection_lost_error(connection_); }

Result<std::vector<xcb_atom_t>> X11SelectionWindow::atoms(std::span<const std::string_view> names) {
    return atoms_.intern(names);
}

Result<xcb_atom_t> X11SelectionWindow::atom(std::string_view name) { return atoms_.intern(name); }

Result<XcbEvent> X11SelectionWindow::next_event(std::optional<std::chrono::steady_clock::time_point> deadline,
                                                int cancel_fd) {
    if (!pending_.empty()) {
        XcbEvent event = std::move(pending_.front());
        pending_.pop_front();
        return event;
    }
    return wait_for_event(deadline, cancel_fd);
}

Result<XcbEvent> X11SelectionWindow::wait_for_event(std::optional<std::chrono::steady_clock::time_point> deadline,
                                                    int cancel_fd) {
    for (;;) {
        // xcb may already have read events off the socket, and poll() on the fd would not see
        // those, so the queue is checked first.
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) return XcbEvent(event);
        if (xcb_connection_has_error(connection_)) return fail(connection_error());
        // Pending requests, such as a convert-selection, must reach the server before sleeping;
        // otherwise the awaited answer would never be sent.
        if (xcb_flush(connection_) <= 0) return fail(connection_error());
        int timeout_ms = -1;
        if (deadline) {
            // Rounding up avoids waking just before the deadline with a zero timeout: 0.4 ms left
            // becomes 1 ms. No time left returns the null event.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return XcbEvent();
            // Capped at 60 s so the value fits an int; the loop then recomputes what is left.
            timeout_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
        // A timeout or EINTR just loops back, where the deadline check returns the null event once
        // time is up.
        if (::poll(fds, cancel_fd >= 0 ? 2 : 1, timeout_ms) < 0 && errno != EINTR)
            return fail(Error::from_errno("poll"));
        // Any revents on the cancel fd, hang-up included, counts as cancellation.
        if (cancel_fd >= 0 && fds[1].revents != 0) return fail(Error::cancelled());
    }
}

Result<xcb_timestamp_t> X11SelectionWindow::server_time(std::chrono::milliseconds timeout) {
    auto property = atom("_QUORVELLE_TIMESTAMP");
    if (!property) return fail(property.error());
    // An empty append changes nothing, but it still makes the server send a PropertyNotify stamped
    // with its time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, *property, XCB_ATOM_STRING, 8, 0, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Uses wait_for_event so that events it has just set aside are not handed back to it.
        auto event = wait_for_event(deadline);
        if (!event) return fail(event.error());
        if (!*event) return fail("the X server did not answer in time");
        if (((*event)->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event->get());
            if (notify->window == window_ && notify->atom == *property) return notify->time;
        }
        pending_.push_back(std::move(*event));
    }
}

std::size_t X11SelectionWindow::max_property_bytes() {
    if (max_property_bytes_ == 0) {
        // In 4-byte units, BIG-REQUESTS included. A ChangeProperty request spends 24
        // bytes on its header, 28 with the big length; keep a margin beyond that.
        const std::size_t request_bytes = std::size_t{xcb_get_maximum_request_length(connection_)} * 4;
        // For example, a limit of 65535 units gives 262140 bytes, which becomes 262076. The result
        // is never 0, so it is worked out only once.
        max_property_bytes_ = request_bytes > 1024 ? request_bytes - 64 : 256;
    }
    return max_property_bytes_;
}

}  // namespace qv
