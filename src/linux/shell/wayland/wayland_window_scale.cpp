// A window's scale: fractional from the compositor when it offers that, else the largest
// integer scale of the outputs the window is on.

#include <algorithm>
#include <cmath>

#include <wayland-client.h>

#include "linux/shell/wayland/wayland_loop.h"
#include "wayland/fractional-scale-v1-client-protocol.h"
#include "wayland/viewporter-client-protocol.h"

namespace qv::shell {

struct WaylandWindow::ScaleListeners {
    static void preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
        WaylandWindow& w = *static_cast<WaylandWindow*>(data);
        const double s = scale / 120.0;  // the protocol's fixed denominator
        if (s <= 0 || s == w.scale_) return;
        w.set_scale(s);
    }
    static constexpr wp_fractional_scale_v1_listener fractional{preferred_scale};
};

void WaylandWindow::listen_to_fractional_scale() {
    const WaylandGlobals& globals = loop_.globals();
    // A fractional buffer size maps onto the surface only through a viewport.
    if (globals.fractional_manager == nullptr || globals.viewporter == nullptr) return;
    fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(globals.fractional_manager, surface_);
    wp_fractional_scale_v1_add_listener(fractional_, &ScaleListeners::fractional, this);
    viewport_ = wp_viewporter_get_viewport(globals.viewporter, surface_);
}

void WaylandWindow::update_integer_scale() {
    // With fractional scaling the compositor says the scale itself.
    if (fractional_ != nullptr || entered_.empty()) return;
    std::int32_t scale = 1;
    for (wl_output* output : entered_) {
        if (const WaylandOutput* o = loop_.find_output(output)) scale = std::max(scale, o->scale);
    }
    if (scale == scale_) return;
    set_scale(scale);
}

void WaylandWindow::fit_physical_request() {
    // Whole logical pixels, so the buffer never needs scaling by the compositor.
    default_width_ = static_cast<std::int32_t>(std::clamp(std::ceil(physical_request_->width / scale_), 1.0, 32767.0));
    default_height_ =
        static_cast<std::int32_t>(std::clamp(std::ceil(physical_request_->height / scale_), 1.0, 32767.0));
}

void WaylandWindow::set_scale(double scale) {
    scale_ = scale;
    loop_.post(id_, ScaleChanged{scale_});
    if (physical_request_) {
        fit_physical_request();
        if (fixed_size_ && !full_screen_) set_fixed_size_limits();
    }
    const PhysicalSize before = size_;
    update_size();
    // The buffer on screen still has the right pixels when the physical size stays; only
    // the way it maps onto the surface changes.
    if (size_ == before && attached_ == size_ && attached_.width != 0) {
        prepare_buffer(attached_.width, attached_.height);
        wl_surface_commit(surface_);
    }
}

void WaylandWindow::prepare_buffer(std::uint32_t width, std::uint32_t height) {
    attached_ = PhysicalSize{width, height};
    if (viewport_ != nullptr) {
        wl_surface_set_buffer_scale(surface_, 1);
        wp_viewport_set_destination(viewport_, logical_width_, logical_height_);
        return;
    }
    // A buffer scale that does not divide the buffer is a protocol error.
    const auto scale = static_cast<std::int32_t>(scale_);
    const bool divides =
        scale >= 1 && width % static_cast<std::uint32_t>(scale) == 0 && height % static_cast<std::uint32_t>(scale) == 0;
    wl_surface_set_buffer_scale(surface_, divides ? scale : 1);
}

}  // namespace qv::shell
