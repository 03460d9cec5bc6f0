#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "core/error.h"
#include "linux/xcb/atom_cache.h"
#include "linux/xcb/display_connection.h"
#include "linux/xcb/xcb_reply.h"

namespace qv {

// A connection of its own with an unmapped window to own or receive selections with.
// Single-threaded: every call comes from the thread that opened it.
class X11SelectionWindow {
public:
    static Result<std::unique_ptr<X11SelectionWindow>> open();
    X11SelectionWindow(const X11SelectionWindow&) = delete;
    X11SelectionWindow& operator=(const X11SelectionWindow&) = delete;

    xcb_connection_t* connection() const { return display_.get(); }
    xcb_window_t window() const { return window_; }

    // The atoms of `names`, in order, interned in one round trip (and remembered).
    Result<std::vector<xcb_atom_t>> atoms(std::span<const std::string_view> names);
    Result<xcb_atom_t> atom(std::string_view name);

    // The next event, waiting until `deadline` at most (for ever without one): null when
    // the deadline passed first, an error when the connection broke or `cancel_fd` (when
    // set) became readable.
    Result<XcbEvent> next_event(std::optional<std::chrono::steady_clock::time_point> deadline, int cancel_fd = -1);

    // A real server timestamp, from a zero-length change to a property of our window.
    // Events that arrive meanwhile are kept for `next_event`.
    Result<xcb_timestamp_t> server_time(std::chrono::milliseconds timeout);

    // The largest property value, in bytes, that fits in one request.
    std::size_t max_property_bytes();

    Error connection_error() const;

private:
    X11SelectionWindow(DisplayConnection display, xcb_window_t window)
        : display_(std::move(display)), connection_(display_.get()), window_(window), atoms_(connection_) {}
    // Like next_event, but past the events set aside.
    Result<XcbEvent> wait_for_event(std::optional<std::chrono::steady_clock::time_point> deadline, int cancel_fd = -1);

    // Closing the connection destroys the window and gives up any selection it owns.
    DisplayConnection display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    std::deque<XcbEvent> pending_;
    AtomCache atoms_;
    std::size_t max_property_bytes_ = 0;
};

}  // namespace qv
