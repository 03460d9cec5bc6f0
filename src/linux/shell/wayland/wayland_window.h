#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "linux/shell/shell.h"

struct wl_output;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct wp_viewport;
struct wp_fractional_scale_v1;
struct zxdg_toplevel_decoration_v1;

namespace qv::shell {

class WaylandLoop;

// A top-level window: a surface with its xdg toplevel. Its scale comes from the
// compositor's fractional scale when offered (the buffer then maps onto the surface
// through a viewport), else from the largest integer scale of the outputs it is on; the
// scale code lives in wayland_window_scale.cpp.
class WaylandWindow final : public Window {
public:
    // Creates the window and waits for its first configure.
    static Result<std::unique_ptr<WaylandWindow>> create(WaylandLoop& loop, const WindowAttributes& attributes);
    ~WaylandWindow() override;

    WindowId id() const override { return id_; }
    PhysicalSize inner_size() const override { return size_; }
    double scale_factor() const override { return scale_; }
    std::optional<Monitor> current_monitor() const override;
    void request_redraw() override;
    void set_full_screen(std::optional<FullScreen> full_screen) override;
    void set_cursor(NamedCursor cursor) override;
    void set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) override;

    WaylandLoop& loop() const { return loop_; }
    wl_surface* surface() const { return surface_; }
    // Sets how a buffer of the window's physical size maps onto the surface; called by
    // the presenter right before it attaches one.
    void prepare_buffer(std::uint32_t width, std::uint32_t height);

    // The cursor the pointer shows over the window: the custom one when set.
    std::optional<NamedCursor> named_cursor() const { return named_cursor_; }
    const std::shared_ptr<CustomCursor>& custom_cursor() const { return custom_cursor_; }
    // An output the window may have been on is gone.
    void output_removed(wl_output* output);

private:
    struct Listeners;
    struct ScaleListeners;
    WaylandWindow(WaylandLoop& loop, WindowId id) : loop_(loop), id_(id) {}
    void set_fixed_size_limits();
    // Scale (wayland_window_scale.cpp).
    void listen_to_fractional_scale();
    void update_integer_scale();
    void set_scale(double scale);
    void fit_physical_request();
    void update_size();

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

}  // namespace qv::shell
