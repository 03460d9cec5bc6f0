#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <xcb/xcb.h>

#include "linux/shell/shell.h"
#include "linux/shell/xkb_keyboard.h"

struct xcb_cursor_context_t;

namespace qv::shell {

// Xft.dpi / 96 from the text of the RESOURCE_MANAGER property; 1 when it is absent or
// not a usable number.
double scale_from_resources(std::string_view resources);

class X11Window;

class X11Loop final : public EventLoop {
public:
    static Result<std::unique_ptr<X11Loop>> connect();
    ~X11Loop() override;

    Backend backend() const override { return Backend::X11; }
    Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes) override;
    std::vector<Monitor> monitors() const override;
    Result<std::shared_ptr<CustomCursor>> create_custom_cursor(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t hot_x,
                                                               std::uint32_t hot_y) override;

    xcb_connection_t* connection() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }
    double scale() const { return scale_; }
    bool has_window_manager() const;
    xcb_atom_t atom(std::string_view name) const;
    xcb_cursor_t named_cursor(NamedCursor cursor);

    void remove_window(X11Window* window);
    void request_redraw_of(WindowId id) { mark_redraw(id); }

protected:
    Status dispatch_pending() override;
    Status wait(std::optional<Clock::time_point> until) override;

private:
    X11Loop() = default;
    Status setup();
    void setup_keyboard();
    void handle(xcb_generic_event_t* event);
    void handle_xkb(xcb_generic_event_t* event);
    void reload_scale();
    X11Window* find(xcb_window_t window) const;
    std::optional<Monitor> monitor_under_pointer(const std::vector<Monitor>& monitors) const;
    Status connection_status() const;

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_cursor_context_t* cursor_context_ = nullptr;
    std::unordered_map<int, xcb_cursor_t> named_cursors_;
    mutable std::unordered_map<std::string, xcb_atom_t> atoms_;
    double scale_ = 1.0;
    std::uint8_t xkb_event_base_ = 0;
    std::uint8_t randr_event_base_ = 0;
    bool has_randr_ = false;
    std::int32_t keyboard_device_ = -1;
    XkbKeyboard keyboard_;
    Modifiers modifiers_;
    std::bitset<256> keys_down_;
    std::unordered_map<xcb_window_t, X11Window*> windows_;
    WindowId next_id_ = 1;
    friend class X11Window;
};

class X11Window final : public Window {
public:
    X11Window(X11Loop& loop, xcb_window_t window, WindowId id, PhysicalSize size, bool resizable);
    ~X11Window() override;

    WindowId id() const override { return id_; }
    PhysicalSize inner_size() const override { return size_; }
    double scale_factor() const override { return loop_.scale(); }
    std::optional<Monitor> current_monitor() const override;
    void request_redraw() override { loop_.request_redraw_of(id_); }
    void set_full_screen(std::optional<FullScreen> full_screen) override;
    void set_cursor(NamedCursor cursor) override;
    void set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) override;

    X11Loop& loop() const { return loop_; }
    xcb_window_t xcb_window() const { return window_; }
    // The presenter repairs exposed areas from the last frame it kept.
    void set_expose_handler(std::function<void(int x, int y, int width, int height)> handler) {
        expose_handler_ = std::move(handler);
    }

private:
    friend class X11Loop;
    void place_on(const Monitor& monitor);
    void set_size_hints(bool fixed, std::optional<std::pair<std::int32_t, std::int32_t>> position);

    X11Loop& loop_;
    xcb_window_t window_;
    WindowId id_;
    PhysicalSize size_;
    bool resizable_;
    bool mapped_ = false;
    bool full_screen_ = false;
    std::shared_ptr<CustomCursor> custom_cursor_;
    std::function<void(int, int, int, int)> expose_handler_;
};

Result<std::unique_ptr<EventLoop>> create_x11_event_loop();

}  // namespace qv::shell
