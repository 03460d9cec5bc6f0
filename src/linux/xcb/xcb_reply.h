#pragma once

// Ownership of what libxcb hands out with malloc: replies, events and errors.

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace qv {

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, XcbFree>;
using XcbEvent = XcbPtr<xcb_generic_event_t>;

// Waits for the outcome of a request sent with its `_checked` form: true when the server
// refused it.
inline bool request_failed(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    return XcbPtr<xcb_generic_error_t>(xcb_request_check(connection, cookie)) != nullptr;
}

}  // namespace qv
