/*
 * Declares the X11 event loop: one connection with its atoms, cursors and keyboard, a scale shared
 * by all windows, and a map from X window ids to registered X11Window objects. Instances come only
 * from connect, as the constructor is private. A window takes an id from next_window_id, registers
 * through add_window and must call remove_window before it is destroyed, since the map holds raw
 * pointers that find hands to every event handler.
 */
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <xcb/xcb.h>

#include "linux/shell/shell.h"
#include "linux/shell/x11/x11_cursors.h"
#include "linux/shell/x11/x11_keyboard.h"
#include "linux/shell/x11/x11_resources.h"
#include "linux/shell/x11/x11_window.h"
#include "linux/xcb/atom_cache.h"
#include "linux/xcb/display_connection.h"

namespace qv::shell {

// The event loop over one connection to the X11 display. Event translation lives in
// x11_events.cpp.
class X11Loop final : public EventLoop {
public:
    static Result<std::unique_ptr<X11Loop>> connect();

    Backend backend() const override { return Backend::X11; }
    Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes) override;
    std::vector<Monitor> monitors() const override;
    Result<std::shared_ptr<CustomCursor>> create_custom_cursor(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t hot_x,
                                                               std::uint32_t hot_y) override;

    xcb_connection_t* connection() const { return display_.get(); }
    xcb_screen_t* screen() const { return display_.screen(); }
    Status connection_status() const { return display_.status(); }
    // Xft.dpi / 96: X11 has one scale for every monitor.
    double scale() const { return scale_; }
    // Each call asks the server again, with two round trips when a manager is found; nothing is
    // cached.
    bool has_window_manager() const;
    // XCB_ATOM_NONE when the connection failed.
    xcb_atom_t atom(std::string_view name) const;
    // The first call for a shape loads it from the theme; later calls return the cached cursor.
    xcb_cursor_t named_cursor(NamedCursor cursor) { return cursors_.named(cursor); }

    // Windows register themselves for the life of the object.
    WindowId next_window_id() { return next_id_++; }
    // Keyed by X window id; registering a second object under the same id replaces the first.
    void add_window(X11Window& window) { windows_[window.xcb_window()] = &window; }
    void remove_window(X11Window& window);
    // Lets windows ask the base loop for a redraw of their id.
    void request_redraw_of(WindowId id) { mark_redraw(id); }

protected:
    // Handles every event already read without blocking, then flushes and reports the connection's
    // state.
    Status dispatch_pending() override;
    // Blocks until the socket is readable, a signal arrives or the deadline passes; no deadline
    // waits indefinitely.
    Status wait(std::optional<Clock::time_point> until) override;

private:
    explicit X11Loop(DisplayConnection display);
    X11Window* find(xcb_window_t window) const;
    void reload_scale();

    // Event translation (x11_events.cpp).
    void handle(const xcb_generic_event_t& event);
    void on_key(const xcb_key_press_event_t& key, bool pressed);
    void on_button(const xcb_button_press_event_t& button, bool pressed);
    void on_focus(const xcb_focus_in_event_t& focus, bool focused);
    void on_configure(const xcb_configure_notify_event_t& configure);
    void on_map(const xcb_map_notify_event_t& map);
    void on_client_message(const xcb_client_message_event_t& message);

    DisplayConnection display_;
    // mutable so const members such as atom and has_window_manager can intern names.
    mutable AtomCache atoms_;
    X11Cursors cursors_;
    X11Keyboard keyboard_;
    double scale_ = 1.0;
    bool has_randr_ = false;
    std::unordered_map<xcb_window_t, X11Window*> windows_;
    // Ids start at 1 and only count up, so no id is reused while the loop lives.
    WindowId next_id_ = 1;
};

Result<std::unique_ptr<EventLoop>> create_x11_event_loop();

}  // namespace qv::shell
