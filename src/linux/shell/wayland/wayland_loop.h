#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "linux/shell/shell.h"
#include "linux/shell/wayland/wayland_cursors.h"
#include "linux/shell/wayland/wayland_keyboard.h"
#include "linux/shell/wayland/wayland_output.h"
#include "linux/shell/wayland/wayland_pointer.h"
#include "linux/shell/wayland/wayland_window.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct xdg_wm_base;
struct zxdg_output_manager_v1;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct zxdg_decoration_manager_v1;

namespace qv::shell {

// The compositor's globals the shell binds; the optional ones stay null when not offered.
struct WaylandGlobals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_seat* seat = nullptr;
    zxdg_output_manager_v1* xdg_output_manager = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractional_manager = nullptr;
    zxdg_decoration_manager_v1* decoration_manager = nullptr;
};

// The event loop over one connection to a Wayland compositor. The registry and seat
// live in wayland_registry.cpp.
class WaylandLoop final : public EventLoop {
public:
    static Result<std::unique_ptr<WaylandLoop>> connect();
    ~WaylandLoop() override;

    Backend backend() const override { return Backend::Wayland; }
    Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes) override;
    std::vector<Monitor> monitors() const override;
    Result<std::shared_ptr<CustomCursor>> create_custom_cursor(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t hot_x,
                                                               std::uint32_t hot_y) override;

    wl_display* display() const { return display_; }
    wl_shm* shm() const { return globals_.shm; }
    // Blocks until the compositor sends something and handles it (a buffer release).
    Status dispatch_blocking();
    Status roundtrip();

    // For the protocol objects of the loop's windows and seat.
    const WaylandGlobals& globals() const { return globals_; }
    const std::vector<std::unique_ptr<WaylandOutput>>& outputs() const { return outputs_; }
    const WaylandOutput* find_output(wl_output* output) const;
    WaylandWindow* find(wl_surface* surface) const;
    WaylandPointer& pointer() { return *pointer_; }
    void post(WindowId window, WindowEvent event) { queue(window, std::move(event)); }
    void post_redraw(WindowId window) { mark_redraw(window); }
    // Windows register themselves for the life of the object.
    WindowId next_window_id() { return next_id_++; }
    void add_window(WaylandWindow& window);
    void remove_window(WaylandWindow& window);

protected:
    Status dispatch_pending() override;
    Status wait(std::optional<Clock::time_point> until) override;
    std::optional<Clock::time_point> internal_deadline() const override { return keyboard_->repeat_deadline(); }

private:
    struct Listeners;
    explicit WaylandLoop(wl_display* display);
    Status setup();
    Status connection_status() const;
    // Registry (wayland_registry.cpp).
    void global_added(std::uint32_t name, const char* interface, std::uint32_t version);
    void global_removed(std::uint32_t name);
    void seat_capabilities(std::uint32_t capabilities);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    WaylandGlobals globals_;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
    // Their protocol objects go before the connection does.
    std::unique_ptr<WaylandKeyboard> keyboard_;
    std::unique_ptr<WaylandPointer> pointer_;
    std::unordered_map<wl_surface*, WaylandWindow*> windows_;
    WindowId next_id_ = 1;
};

Result<std::unique_ptr<EventLoop>> create_wayland_event_loop();

}  // namespace qv::shell
