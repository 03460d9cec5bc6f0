/*
 * Runs one X11 connection as an EventLoop. connect opens the display and builds the loop, whose
 * constructor selects root property changes, reads the scale, checks for RandR monitors and sets
 * up the keyboard. Windows register by X id. wait flushes, then takes an event from libxcb's queue
 * or polls the socket until input or the deadline, and dispatch_pending handles every event
 * already read. The one scale kept here serves all windows and monitors and is reread whenever the
 * root's resources change.
 */
#include "linux/shell/x11/x11_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "linux/shell/x11/x11_monitors.h"
#include "linux/xcb/xcb_reply.h"

namespace qv::shell {

// A failed connection is reported here, since the constructor has no way to fail.
Result<std::unique_ptr<X11Loop>> X11Loop::connect() {
    Result<DisplayConnection> display = DisplayConnection::open();
    if (!display) return fail(display.error());
    std::unique_ptr<X11Loop> loop(new X11Loop(std::move(*display)));
    if (Status s = loop->connection_status(); !s) return fail(s.error());
    return loop;
}

// Members are built in declaration order, display_ first, so atoms_ and cursors_ get the open
// connection.
X11Loop::X11Loop(DisplayConnection display)
    : display_(std::move(display)), atoms_(display_.get()), cursors_(display_.get(), display_.screen()) {
    xcb_connection_t* conn = connection();
    // Scale changes arrive as changes of the root window's resources.
    const std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selecting property changes before reading the scale means a change between the two still
    // arrives as an event.
    xcb_change_window_attributes(conn, screen()->root, XCB_CW_EVENT_MASK, &root_mask);
    scale_ = read_resource_scale(conn, screen()->root);
    has_randr_ = has_randr_monitors(conn);
    keyboard_.setup(conn);
}

xcb_atom_t X11Loop::atom(std::string_view name) const { return atoms_.intern(name).value_or(XCB_ATOM_NONE); }

bool X11Loop::has_window_manager() const {
    // The check window must exist and point at itself, or the property is stale.
    auto check_of = [&](xcb_window_t window) -> xcb_window_t {
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection(),
            xcb_get_property(connection(), 0, window, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        // A missing property, a wrong type or under 4 bytes of value gives 0, read as no window
        // manager.
        if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return 0;
        return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    };
    const xcb_window_t check = check_of(screen()->root);
    // Example: the root names window W, and W names itself, so a manager runs; if W names another
    // window or none, the property is stale.
    return check != 0 && check_of(check) == check;
}

void X11Loop::reload_scale() {
    const double scale = read_resource_scale(connection(), screen()->root);
    // Windows hear only of a real change, and all of them get the same value.
    if (scale == scale_) return;
    scale_ = scale;
    for (auto& [xw, window] : windows_) queue(window->id(), ScaleChanged{scale});
}

std::vector<Monitor> X11Loop::monitors() const { return query_monitors(connection(), screen(), has_randr_, scale_); }

Result<std::shared_ptr<CustomCursor>> X11Loop::create_custom_cursor(std::span<const std::uint8_t> rgba,
                                                                    std::uint32_t width, std::uint32_t height,
                                                                    std::uint32_t hot_x, std::uint32_t hot_y) {
    return cursors_.create(rgba, width, height, hot_x, hot_y);
}

Result<std::unique_ptr<Window>> X11Loop::create_window(const WindowAttributes& attributes) {
    Result<std::unique_ptr<X11Window>> window = X11Window::create(*this, attributes);
    if (!window) return fail(window.error());
    return std::unique_ptr<Window>(std::move(*window));
}

X11Window* X11Loop::find(xcb_window_t window) const {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second;
}

void X11Loop::remove_window(X11Window& window) {
    // The id mapping goes first, so no later event reaches the window; forget_window is then told
    // its id.
    windows_.erase(window.xcb_window());
    forget_window(window.id());
}

Status X11Loop::dispatch_pending() {
    while (XcbEvent event{xcb_poll_for_event(connection())}) handle(*event);
    // Flushing sends requests made while handling, e.g. a ping reply or the focus set by on_map.
    xcb_flush(connection());
    return connection_status();
}

Status X11Loop::wait(std::optional<Clock::time_point> until) {
    xcb_flush(connection());
    // Events read along with a reply wait in libxcb's queue, where poll cannot see them.
    if (XcbEvent event{xcb_poll_for_queued_event(connection())}) {
        handle(*event);
        return dispatch_pending();
    }
    int timeout = -1;
    if (until) {
        // Rounding up keeps a deadline 0.3 ms away from becoming a 0 ms timeout that would spin; a
        // past deadline clamps to 0 and a far one to INT_MAX.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd pfd{xcb_get_file_descriptor(connection()), POLLIN, 0};
    // EINTR counts as a normal wake-up; either way, pending events are then read without blocking.
    if (poll(&pfd, 1, timeout) < 0 && errno != EINTR) return std::unexpected(Error::from_errno("poll"));
    return dispatch_pending();
}

Result<std::unique_ptr<EventLoop>> create_x11_event_loop() {
    Result<std::unique_ptr<X11Loop>> loop = X11Loop::connect();
    if (!loop) return std::unexpected(loop.error());
    return std::unique_ptr<EventLoop>(std::move(*loop));
}

}  // namespace qv::shell
