#include "linux/xcb/display_connection.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "linux/xcb/xcb_reply.h"

namespace qv {
namespace {

Error connect_error(int code) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return Error::plain("DISPLAY is not set");
    switch (code) {
        case XCB_CONN_CLOSED_PARSE_ERR:
            return Error::plain(fmt::format("malformed X11 display name \"{}\"", display));
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return Error::plain(fmt::format("the X11 display \"{}\" has no such screen", display));
        default:
            return Error::plain(fmt::format("cannot connect to the X11 display \"{}\"", display));
    }
}

}  // namespace

Error connection_lost_error(xcb_connection_t* connection) {
    return Error::plain(
        fmt::format("the connection to the X11 display was lost (xcb error {})", xcb_connection_has_error(connection)));
}

Result<DisplayConnection> DisplayConnection::open() {
    int screen_number = 0;
    xcb_connection_t* connection = nullptr;
    {
        // libxcb finds the authority file through libXau, which keeps the file's name in a
        // buffer of its own, unlocked, and makes it anew when the name grows: two connections
        // made at once (the capture's and the editor's are) could free the buffer twice.
        static std::mutex connecting;
        const std::lock_guard lock(connecting);
        connection = xcb_connect(nullptr, &screen_number);
    }
    if (int code = xcb_connection_has_error(connection); code != 0) {
        xcb_disconnect(connection);
        return fail(connect_error(code));
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return fail(connect_error(XCB_CONN_CLOSED_INVALID_SCREEN));
    }
    return DisplayConnection(connection, screens.data);
}

DisplayConnection::DisplayConnection(DisplayConnection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      screen_(std::exchange(other.screen_, nullptr)),
      answered_(other.answered_) {}

DisplayConnection& DisplayConnection::operator=(DisplayConnection&& other) noexcept {
    if (this != &other) {
        close();
        connection_ = std::exchange(other.connection_, nullptr);
        screen_ = std::exchange(other.screen_, nullptr);
        answered_ = other.answered_;
    }
    return *this;
}

DisplayConnection::~DisplayConnection() { close(); }

void DisplayConnection::close() {
    if (connection_ == nullptr) return;
    // A server that sees the hang-up before it has read the last requests drops them (a
    // last answer to a clipboard reader, say): wait for a reply, which comes only after
    // every request before it was carried out.
    if (!answered_ && xcb_connection_has_error(connection_) == 0) {
        XcbPtr<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    xcb_disconnect(connection_);
    connection_ = nullptr;
}

Status DisplayConnection::status() const {
    if (xcb_connection_has_error(connection_) != 0) return fail(connection_lost_error(connection_));
    return {};
}

}  // namespace qv
