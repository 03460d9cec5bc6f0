#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <xcb/xcb.h>

#include "linux/shell/shell.h"

namespace qv::shell {

class X11Loop;

// A top-level window of the X11 loop.
class X11Window final : public Window {
public:
    // Creates and maps the window; full screen from the start when asked.
    static Result<std::unique_ptr<X11Window>> create(X11Loop& loop, const WindowAttributes& attributes);
    ~X11Window() override;

    WindowId id() const override { return id_; }
    PhysicalSize inner_size() const override { return size_; }
    double scale_factor() const override;
    std::optional<Monitor> current_monitor() const override;
    void request_redraw() override;
    void set_full_screen(std::optional<FullScreen> full_screen) override;
    void set_cursor(NamedCursor cursor) override;
    void set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) override;

    X11Loop& loop() const { return loop_; }
    xcb_window_t xcb_window() const { return window_; }
    // The presenter repairs exposed areas from the last frame it kept.
    void set_expose_handler(std::function<void(int x, int y, int width, int height)> handler) {
        expose_handler_ = std::move(handler);
    }

    // What the loop learns from the window's events.
    void exposed(int x, int y, int width, int height) const;
    // True when the size changed.
    bool configured(PhysicalSize size);
    void mapped(bool mapped) { mapped_ = mapped; }

private:
    X11Window(X11Loop& loop, xcb_window_t window, WindowId id, PhysicalSize size, bool resizable);
    void set_size_hints(bool fixed, std::optional<std::pair<std::int32_t, std::int32_t>> position);
    void place_on(const Monitor& monitor);
    void set_cursor_id(xcb_cursor_t cursor);

    X11Loop& loop_;
    xcb_window_t window_;
    WindowId id_;
    PhysicalSize size_;
    bool resizable_;
    bool mapped_ = false;
    std::shared_ptr<CustomCursor> custom_cursor_;
    std::function<void(int, int, int, int)> expose_handler_;
};

}  // namespace qv::shell
