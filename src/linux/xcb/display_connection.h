#pragma once

#include <memory>

#include <xcb/xcb.h>

#include "core/error.h"

namespace qv {

// A connection to the X11 display named by DISPLAY, with its default screen.
class DisplayConnection {
public:
    static Result<DisplayConnection> open();
    DisplayConnection(DisplayConnection&& other) noexcept;
    DisplayConnection& operator=(DisplayConnection&& other) noexcept;
    ~DisplayConnection();

    xcb_connection_t* get() const { return connection_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    // Ok while the connection works.
    Status status() const;
    // For a caller whose last request has been answered: the server has then carried out
    // everything sent before it, so closing need not wait for one more answer (which a
    // server that takes a single request would never send).
    void last_request_answered() { answered_ = true; }

private:
    DisplayConnection(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {}
    void close();

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    bool answered_ = false;
};

// The error of a connection that stopped working.
Error connection_lost_error(xcb_connection_t* connection);

}  // namespace qv
