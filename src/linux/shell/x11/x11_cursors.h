#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include <xcb/xcb.h>

#include "linux/shell/shell.h"

struct xcb_cursor_context_t;

namespace qv::shell {

// A cursor made from pixels, freed with the object.
class X11CustomCursor final : public CustomCursor {
public:
    X11CustomCursor(xcb_connection_t* connection, xcb_cursor_t cursor) : connection_(connection), cursor_(cursor) {}
    ~X11CustomCursor() override { xcb_free_cursor(connection_, cursor_); }
    xcb_cursor_t cursor() const { return cursor_; }

private:
    xcb_connection_t* connection_;
    xcb_cursor_t cursor_;
};

// Cursors of one connection: those of the user's theme, loaded once each, and those made
// from pixels.
class X11Cursors {
public:
    X11Cursors(xcb_connection_t* connection, xcb_screen_t* screen);
    ~X11Cursors();
    X11Cursors(const X11Cursors&) = delete;
    X11Cursors& operator=(const X11Cursors&) = delete;

    // XCB_CURSOR_NONE (the parent's cursor) when the theme has none of the shape's names.
    xcb_cursor_t named(NamedCursor cursor);
    Result<std::shared_ptr<CustomCursor>> create(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t hot_x, std::uint32_t hot_y);

private:
    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    xcb_cursor_context_t* context_ = nullptr;
    std::unordered_map<NamedCursor, xcb_cursor_t> named_;
};

}  // namespace qv::shell
