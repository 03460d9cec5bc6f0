/*
 * Creates an xdg toplevel window on the loop's connection and keeps its state in step with the
 * compositor. create builds the wl_surface, xdg_surface and toplevel, plus fractional-scale,
 * decoration and fullscreen requests where asked and offered. It then commits and round-trips
 * until the first configure arrives. After that, toplevel configure stores a pending size, and the
 * following xdg_surface configure acknowledges it and applies it through update_size, which turns
 * the logical size into physical pixels and posts Resized. Surface enter and leave keep the
 * window's outputs, newest last, for its scale and current monitor.
 */
#include "linux/shell/wayland/wayland_window.h"

#include <algorithm>
#include <cmath>

#include <wayland-client.h>

#include "linux/shell/wayland/wayland_loop.h"
#include "wayland/fractional-scale-v1-client-protocol.h"
#include "wayland/toplevel-decoration-client-protocol.h"
#include "wayland/viewporter-client-protocol.h"
#include "wayland/xdg-shell-client-protocol.h"

namespace qv::shell {

struct WaylandWindow::Listeners {
    static WaylandWindow& self(void* data) { return *static_cast<WaylandWindow*>(data); }

    // Entering again moves the output to the end: entering A, then B, then A again leaves B, A.
    static void surface_enter(void* data, wl_surface*, wl_output* output) {
        WaylandWindow& w = self(data);
        // The output entered last is the one the window is on now.
        std::erase(w.entered_, output);
        w.entered_.push_back(output);
        w.update_integer_scale();
    }
    static void surface_leave(void* data, wl_surface*, wl_output* output) {
        WaylandWindow& w = self(data);
        std::erase(w.entered_, output);
        w.update_integer_scale();
    }
    static constexpr wl_surface_listener surface{surface_enter, surface_leave};

    // Acknowledges first and then applies the pending size; the old logical size is saved to tell
    // whether this configure changed anything.
    static void xdg_surface_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        WaylandWindow& w = self(data);
        xdg_surface_ack_configure(surface, serial);
        w.configured_ = true;
        const std::int32_t logical_width = w.logical_width_, logical_height = w.logical_height_;
        w.update_size();
        // The acknowledgement takes effect with the next commit, and a compositor that
        // arranges its windows in transactions (sway) holds the window back until then. A
        // configure that changes nothing about the buffer is answered at once with the one on
        // screen; any other brings a redraw that commits.
        if (w.logical_width_ == logical_width && w.logical_height_ == logical_height && w.attached_ == w.size_ &&
            w.attached_.width != 0) {
            wl_surface_commit(w.surface_);
        }
    }
    static constexpr xdg_surface_listener xdg_surface{xdg_surface_configure};

    // The size takes effect with the xdg_surface configure that follows.
    static void toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
        self(data).pending_width_ = width;
        self(data).pending_height_ = height;
    }
    // Close is only posted as an event; the window stays until its owner destroys it.
    static void toplevel_close(void* data, xdg_toplevel*) {
        WaylandWindow& w = self(data);
        w.loop_.post(w.id_, CloseRequested{});
    }
    static void toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
    static constexpr xdg_toplevel_listener toplevel{toplevel_configure, toplevel_close, toplevel_bounds,
                                                    toplevel_capabilities};

    // The decoration mode the compositor picks is ignored.
    static void decoration_configure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}
    static constexpr zxdg_toplevel_decoration_v1_listener decoration{decoration_configure};
};

Result<std::unique_ptr<WaylandWindow>> WaylandWindow::create(WaylandLoop& loop, const WindowAttributes& attributes) {
    const WaylandGlobals& globals = loop.globals();
    const WaylandOutput* target = nullptr;
    // Only a full-screen request that names a monitor picks a target; an id that matches no output
    // global leaves target null.
    if (attributes.full_screen && attributes.full_screen->monitor) {
        for (const auto& output : loop.outputs()) {
            if (output->global == *attributes.full_screen->monitor) target = output.get();
        }
    }

    std::unique_ptr<WaylandWindow> window(new WaylandWindow(loop, loop.next_window_id()));
    WaylandWindow& w = *window;
    // Until the surface enters an output, the scale is that of the output it is meant for.
    if (target != nullptr) w.scale_ = target->monitor().scale;
    // A logical size is rounded and clamped to 1..32767, so 0.4 becomes 1; a physical size is kept
    // for fit_physical_request.
    if (attributes.size) {
        if (const auto* logical = std::get_if<LogicalSize>(&*attributes.size)) {
            w.default_width_ = static_cast<std::int32_t>(std::clamp(std::round(logical->width), 1.0, 32767.0));
            w.default_height_ = static_cast<std::int32_t>(std::clamp(std::round(logical->height), 1.0, 32767.0));
        } else {
            w.physical_request_ = std::get<PhysicalSize>(*attributes.size);
            w.fit_physical_request();
        }
    }

    w.surface_ = wl_compositor_create_surface(globals.compositor);
    wl_surface_add_listener(w.surface_, &Listeners::surface, &w);
    // The window is registered right after its surface exists, because the loop finds windows by
    // surface when events arrive.
    loop.add_window(w);
    w.listen_to_fractional_scale();
    w.xdg_surface_ = xdg_wm_base_get_xdg_surface(globals.wm_base, w.surface_);
    xdg_surface_add_listener(w.xdg_surface_, &Listeners::xdg_surface, &w);
    w.toplevel_ = xdg_surface_get_toplevel(w.xdg_surface_);
    xdg_toplevel_add_listener(w.toplevel_, &Listeners::toplevel, &w);
    xdg_toplevel_set_title(w.toplevel_, attributes.title.c_str());
    xdg_toplevel_set_app_id(w.toplevel_, "quorvelle");
    // Both flags must be set before the first configure, because update_size reads them.
    w.fixed_size_ = !attributes.resizable;
    w.full_screen_ = attributes.full_screen.has_value();
    // A non-resizable window gets its minimum and maximum pinned to the default size.
    if (!attributes.resizable) w.set_fixed_size_limits();
    if (globals.decoration_manager != nullptr) {
        w.decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(globals.decoration_manager, w.toplevel_);
        zxdg_toplevel_decoration_v1_add_listener(w.decoration_, &Listeners::decoration, &w);
        // With decorations on, the window asks the compositor to draw them; with them off, it asks
        // for client-side mode.
        zxdg_toplevel_decoration_v1_set_mode(w.decoration_, attributes.decorations
                                                                ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
                                                                : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    // A null output lets the compositor choose.
    if (attributes.full_screen) xdg_toplevel_set_fullscreen(w.toplevel_, target ? target->output : nullptr);
    // This first commit, with no buffer, is what prompts the compositor to send the initial
    // configure.
    wl_surface_commit(w.surface_);
    // The surface may show nothing before its first configure.
    for (int i = 0; i < 100 && !w.configured_; ++i) {
        if (Status s = loop.roundtrip(); !s) return std::unexpected(s.error());
    }
    if (!w.configured_) return fail("the Wayland compositor did not configure the window");
    return window;
}

// Unregisters first, so no event is routed to a window being torn down. Objects are destroyed
// child before parent, and the flush sends the destroy requests without waiting for the next
// dispatch.
WaylandWindow::~WaylandWindow() {
    loop_.remove_window(*this);
    if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
    if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    wl_display_flush(loop_.display());
}

void WaylandWindow::request_redraw() { loop_.post_redraw(id_); }

// Equal minimum and maximum pin the logical size to the default.
void WaylandWindow::set_fixed_size_limits() {
    xdg_toplevel_set_min_size(toplevel_, default_width_, default_height_);
    xdg_toplevel_set_max_size(toplevel_, default_width_, default_height_);
}

void WaylandWindow::update_size() {
    // Before the first configure nothing is computed, because the pending values are not yet
    // meaningful.
    if (!configured_) return;
    // A fixed-size window keeps its own size; the compositor's is only a bound for it.
    const bool own_size = fixed_size_ && !full_screen_;
    // Example: a pending size of 0x0 leaves the choice to the client, so a default of 800x600 at
    // scale 1.5 becomes 1200x900 physical pixels.
    logical_width_ = pending_width_ > 0 && !own_size ? pending_width_ : default_width_;
    logical_height_ = pending_height_ > 0 && !own_size ? pending_height_ : default_height_;
    const PhysicalSize size{static_cast<std::uint32_t>(std::lround(logical_width_ * scale_)),
                            static_cast<std::uint32_t>(std::lround(logical_height_ * scale_))};
    if (size == size_) return;
    const bool first = size_.width == 0;
    size_ = size;
    // The first size is only stored; later changes post Resized, and an unchanged size posts
    // nothing.
    if (!first) loop_.post(id_, Resized{size});
}

std::optional<Monitor> WaylandWindow::current_monitor() const {
    // Walks from newest to oldest, so the latest entered output the loop still knows wins; returns
    // nullopt when none is entered.
    for (auto it = entered_.rbegin(); it != entered_.rend(); ++it) {
        if (const WaylandOutput* o = loop_.find_output(*it)) return o->monitor();
    }
    return std::nullopt;
}

void WaylandWindow::set_full_screen(std::optional<FullScreen> full_screen) {
    full_screen_ = full_screen.has_value();
    if (!full_screen) {
        // Leaving full screen restores the fixed limits that entering it cleared.
        if (fixed_size_) set_fixed_size_limits();
        xdg_toplevel_unset_fullscreen(toplevel_);
    } else {
        wl_output* output = nullptr;
        for (const auto& o : loop_.outputs()) {
            // With no monitor, or with one that no output matches, output stays null and the
            // compositor chooses.
            if (full_screen->monitor && o->global == *full_screen->monitor) output = o->output;
        }
        // The size limits of a fixed-size window would keep it from covering the output.
        xdg_toplevel_set_min_size(toplevel_, 0, 0);
        xdg_toplevel_set_max_size(toplevel_, 0, 0);
        xdg_toplevel_set_fullscreen(toplevel_, output);
    }
    // The commit applies the state requests, and the flush sends them now rather than at the next
    // dispatch.
    wl_surface_commit(surface_);
    wl_display_flush(loop_.display());
}

// Named and custom cursors exclude each other; the change shows at once only when the pointer is
// over this window.
void WaylandWindow::set_cursor(NamedCursor cursor) {
    named_cursor_ = cursor;
    custom_cursor_.reset();
    loop_.pointer().refresh_cursor(*this);
    wl_display_flush(loop_.display());
}

void WaylandWindow::set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) {
    // A cursor made by another backend is ignored, and the current cursor stays.
    if (dynamic_cast<WaylandCustomCursor*>(cursor.get()) == nullptr) return;
    custom_cursor_ = cursor;
    named_cursor_.reset();
    loop_.pointer().refresh_cursor(*this);
    wl_display_flush(loop_.display());
}

// The registry calls this before the output proxy is destroyed; the scale is then recomputed from
// the outputs that remain.
void WaylandWindow::output_removed(wl_output* output) {
    std::erase(entered_, output);
    update_integer_scale();
}

}  // namespace qv::shell
