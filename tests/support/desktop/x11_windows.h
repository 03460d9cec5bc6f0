#pragma once

// Looking at an X server from a connection of the test's own: finding the windows other
// processes show, and knowing when a window manager has taken over.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>
#include <xcb/xcb.h>

namespace qv::test {

// A connection to $DISPLAY, closed when the object goes.
class X11Connection {
public:
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    bool ok() const;
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

// A window's place on the screen (its inner area, in root coordinates).
struct X11WindowPlace {
    xcb_window_t id = XCB_NONE;
    int x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

// The first viewable window anywhere in the tree whose title is exactly `title`. Other
// clients' windows come and go while the tree is walked: one that vanishes in between
// (a BadWindow answer) is simply not a match.
std::optional<X11WindowPlace> find_viewable_window(const X11Connection& x, const std::string& title);

// Whether the window manager has taken charge of `window`: it sets WM_STATE on the windows
// it manages.
bool managed_by_window_manager(const X11Connection& x, xcb_window_t window);

// Asks the window manager to activate `window` and waits, up to `limit`, until it has the
// input focus, so keys sent next go to it.
bool activate_window(const X11Connection& x, xcb_window_t window, std::chrono::milliseconds limit);

// Maps a small probe window and waits, up to `limit`, until the running window manager
// manages it: a window manager announces itself before it handles requests, so a window
// mapped in between would never be managed.
bool window_manager_handles_new_windows(std::chrono::milliseconds limit);

// Sends the window manager's close request to `window` from a connection of its own.
void send_close_request(xcb_window_t window);

// Whether thread `tid` of this process is blocked in poll, as an event loop is while it sleeps.
bool blocked_in_poll(pid_t tid);

}  // namespace qv::test
