#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "linux/shell/shell.h"
#include "linux/shell/xkb_keyboard.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct wl_output;
struct wl_surface;
struct wl_cursor_theme;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace qv::shell {

class WaylandWindow;

struct WaylandOutput {
    std::uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    std::int32_t x = 0, y = 0;  // from the output's geometry
    std::int32_t mode_width = 0, mode_height = 0, refresh = 0;
    std::int32_t transform = 0;
    std::int32_t scale = 1;
    bool has_logical = false;
    std::int32_t logical_x = 0, logical_y = 0, logical_width = 0, logical_height = 0;
    bool done = false;

    Monitor monitor() const;
};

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
    wl_shm* shm() const { return shm_; }
    // Blocks until the compositor sends something and handles it (a buffer release).
    Status dispatch_blocking();

protected:
    Status dispatch_pending() override;
    Status wait(std::optional<Clock::time_point> until) override;
    std::optional<Clock::time_point> internal_deadline() const override { return repeat_at_; }

private:
    friend class WaylandWindow;
    friend struct WaylandListeners;
    WaylandLoop() = default;
    Status setup();
    Status roundtrip();
    Status connection_status() const;
    WaylandWindow* find(wl_surface* surface) const;
    const WaylandOutput* find_output(wl_output* output) const;
    void apply_cursor(WaylandWindow& window);
    wl_cursor_theme* cursor_theme(int scale);
    void update_seat(std::uint32_t capabilities);
    void emit_wheel();
    void stop_repeat() {
        repeat_at_.reset();
        repeat_key_ = 0;
    }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_proxy_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    zxdg_output_manager_v1* xdg_output_manager_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
    zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;

    XkbKeyboard keyboard_;
    Modifiers modifiers_;
    WaylandWindow* keyboard_focus_ = nullptr;
    std::int32_t repeat_rate_ = 25, repeat_delay_ = 600;
    std::uint32_t repeat_key_ = 0;
    std::optional<Clock::time_point> repeat_at_;

    WaylandWindow* pointer_focus_ = nullptr;
    std::uint32_t pointer_serial_ = 0;
    double axis_dx_ = 0, axis_dy_ = 0;
    std::int32_t discrete_dx_ = 0, discrete_dy_ = 0;
    bool axis_pending_ = false;
    wl_surface* cursor_surface_ = nullptr;
    std::unordered_map<int, wl_cursor_theme*> cursor_themes_;

    std::unordered_map<wl_surface*, WaylandWindow*> windows_;
    WindowId next_id_ = 1;
};

class WaylandWindow final : public Window {
public:
    WaylandWindow(WaylandLoop& loop, WindowId id);
    ~WaylandWindow() override;

    WindowId id() const override { return id_; }
    PhysicalSize inner_size() const override { return size_; }
    double scale_factor() const override { return scale_; }
    std::optional<Monitor> current_monitor() const override;
    void request_redraw() override { loop_.mark_redraw(id_); }
    void set_full_screen(std::optional<FullScreen> full_screen) override;
    void set_cursor(NamedCursor cursor) override;
    void set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) override;

    WaylandLoop& loop() const { return loop_; }
    wl_surface* surface() const { return surface_; }
    // Sets how a buffer of the window's physical size maps onto the surface; called by
    // the presenter right before it attaches one.
    void prepare_buffer(std::uint32_t width, std::uint32_t height);

private:
    friend class WaylandLoop;
    friend struct WaylandListeners;
    void update_size();
    void update_integer_scale();
    void scale_changed();

    WaylandLoop& loop_;
    WindowId id_;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    wp_fractional_scale_v1* fractional_ = nullptr;

    bool configured_ = false;
    std::int32_t pending_width_ = 0, pending_height_ = 0;
    std::int32_t default_width_ = 800, default_height_ = 600;  // logical, when the compositor leaves it to us
    std::int32_t logical_width_ = 0, logical_height_ = 0;
    // A size asked for in physical pixels stays that size when the scale changes.
    std::optional<PhysicalSize> physical_request_;
    bool fixed_size_ = false;
    bool full_screen_ = false;
    PhysicalSize attached_;  // size of the buffer last attached by the presenter
    double scale_ = 1.0;
    PhysicalSize size_;
    std::vector<wl_output*> entered_;

    std::optional<NamedCursor> named_cursor_ = NamedCursor::Default;
    std::shared_ptr<CustomCursor> custom_cursor_;
};

Result<std::unique_ptr<EventLoop>> create_wayland_event_loop();

}  // namespace qv::shell
