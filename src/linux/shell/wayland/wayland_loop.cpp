#include "linux/shell/wayland/wayland_loop.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include "wayland/fractional-scale-v1-client-protocol.h"
#include "wayland/toplevel-decoration-client-protocol.h"
#include "wayland/viewporter-client-protocol.h"
#include "wayland/xdg-output-unstable-v1-client-protocol.h"
#include "wayland/xdg-shell-client-protocol.h"

namespace qv::shell {

namespace {

bool rotated(std::int32_t transform) { return transform % 2 == 1; }

std::vector<const char*> cursor_names(NamedCursor cursor) {
    switch (cursor) {
        case NamedCursor::Default:
            return {"default", "left_ptr"};
        case NamedCursor::Pointer:
            return {"pointer", "hand2", "hand1"};
        case NamedCursor::Crosshair:
            return {"crosshair", "cross", "tcross"};
        case NamedCursor::Text:
            return {"text", "xterm"};
        case NamedCursor::Move:
            return {"move", "fleur", "all-scroll"};
        case NamedCursor::NsResize:
            return {"ns-resize", "sb_v_double_arrow", "v_double_arrow"};
        case NamedCursor::EwResize:
            return {"ew-resize", "sb_h_double_arrow", "h_double_arrow"};
        case NamedCursor::NeswResize:
            return {"nesw-resize", "fd_double_arrow", "size_bdiag"};
        case NamedCursor::NwseResize:
            return {"nwse-resize", "bd_double_arrow", "size_fdiag"};
    }
    return {"default"};
}

// A shared-memory buffer of premultiplied ARGB pixels for a custom cursor.
class WaylandCustomCursor final : public CustomCursor {
public:
    ~WaylandCustomCursor() override {
        if (buffer != nullptr) wl_buffer_destroy(buffer);
    }
    wl_buffer* buffer = nullptr;
    std::uint32_t width = 0, height = 0, hot_x = 0, hot_y = 0;
};

}  // namespace

Monitor WaylandOutput::monitor() const {
    Monitor m;
    m.id = global;
    m.name = name;
    std::int32_t w = mode_width, h = mode_height;
    if (rotated(transform)) std::swap(w, h);
    m.width = static_cast<std::uint32_t>(std::max(0, w));
    m.height = static_cast<std::uint32_t>(std::max(0, h));
    m.scale = std::max(1, scale);
    std::int32_t lx = x, ly = y;
    if (has_logical && logical_width > 0) {
        // The logical size tells fractional scales that the integer scale rounds away.
        m.scale = std::round(double(w) / logical_width * 120.0) / 120.0;
        if (!(m.scale > 0)) m.scale = std::max(1, scale);
        lx = logical_x;
        ly = logical_y;
    }
    m.x = static_cast<std::int32_t>(std::clamp(std::round(lx * m.scale), double(INT_MIN), double(INT_MAX)));
    m.y = static_cast<std::int32_t>(std::clamp(std::round(ly * m.scale), double(INT_MIN), double(INT_MAX)));
    if (mode_width > 0) m.mode = VideoMode{m.width, m.height, static_cast<std::uint32_t>(std::max(0, refresh))};
    return m;
}

// The protocol callbacks; they only record state and queue events, never call the program.
struct WaylandListeners {
    static WaylandLoop& loop(void* data) { return *static_cast<WaylandLoop*>(data); }

    // Registry.
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        WaylandLoop& l = loop(data);
        auto bind = [&](const wl_interface* iface, std::uint32_t max) {
            return wl_registry_bind(registry, name, iface, std::min(version, max));
        };
        std::string_view what(interface);
        if (what == wl_compositor_interface.name && version >= 4) {
            l.compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        } else if (what == wl_shm_interface.name) {
            l.shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (what == xdg_wm_base_interface.name) {
            l.wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
            xdg_wm_base_add_listener(l.wm_base_, &wm_base_listener, &l);
        } else if (what == wl_seat_interface.name && l.seat_ == nullptr) {
            l.seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 7));
            wl_seat_add_listener(l.seat_, &seat_listener, &l);
        } else if (what == wl_output_interface.name) {
            auto output = std::make_unique<WaylandOutput>();
            output->global = name;
            output->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
            wl_output_add_listener(output->output, &output_listener, output.get());
            if (l.xdg_output_manager_ != nullptr) add_xdg_output(l, *output);
            l.outputs_.push_back(std::move(output));
        } else if (what == zxdg_output_manager_v1_interface.name) {
            l.xdg_output_manager_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
            for (auto& output : l.outputs_) add_xdg_output(l, *output);
        } else if (what == wp_viewporter_interface.name) {
            l.viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
        } else if (what == wp_fractional_scale_manager_v1_interface.name) {
            l.fractional_manager_ =
                static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
        } else if (what == zxdg_decoration_manager_v1_interface.name) {
            l.decoration_manager_ =
                static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
        }
    }
    static void global_remove(void* data, wl_registry*, std::uint32_t name) {
        WaylandLoop& l = loop(data);
        auto it = std::find_if(l.outputs_.begin(), l.outputs_.end(), [&](auto& o) { return o->global == name; });
        if (it == l.outputs_.end()) return;
        for (auto& [surface, window] : l.windows_) {
            std::erase(window->entered_, (*it)->output);
            window->update_integer_scale();
        }
        if ((*it)->xdg != nullptr) zxdg_output_v1_destroy((*it)->xdg);
        wl_output_destroy((*it)->output);
        l.outputs_.erase(it);
    }
    static constexpr wl_registry_listener registry_listener{global, global_remove};

    static void add_xdg_output(WaylandLoop& l, WaylandOutput& output) {
        if (output.xdg != nullptr) return;
        output.xdg = zxdg_output_manager_v1_get_xdg_output(l.xdg_output_manager_, output.output);
        zxdg_output_v1_add_listener(output.xdg, &xdg_output_listener, &output);
    }

    static void ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
    static constexpr xdg_wm_base_listener wm_base_listener{ping};

    // Outputs.
    static WaylandOutput& out(void* data) { return *static_cast<WaylandOutput*>(data); }
    static void output_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                                std::int32_t, const char*, const char*, std::int32_t transform) {
        out(data).x = x;
        out(data).y = y;
        out(data).transform = transform;
    }
    static void output_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                            std::int32_t refresh) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
        out(data).mode_width = width;
        out(data).mode_height = height;
        out(data).refresh = refresh;
    }
    static void output_done(void* data, wl_output*) { out(data).done = true; }
    static void output_scale(void* data, wl_output*, std::int32_t factor) { out(data).scale = std::max(1, factor); }
    static void output_name(void* data, wl_output*, const char* name) { out(data).name = name; }
    static void output_description(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener output_listener{output_geometry, output_mode, output_done,
                                                        output_scale,    output_name, output_description};

    static void xdg_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        out(data).logical_x = x;
        out(data).logical_y = y;
        out(data).has_logical = true;
    }
    static void xdg_size(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
        out(data).logical_width = w;
        out(data).logical_height = h;
        out(data).has_logical = true;
    }
    static void xdg_done(void*, zxdg_output_v1*) {}
    static void xdg_name(void* data, zxdg_output_v1*, const char* name) {
        if (out(data).name.empty()) out(data).name = name;
    }
    static void xdg_description(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener xdg_output_listener{xdg_position, xdg_size, xdg_done, xdg_name,
                                                                 xdg_description};

    // Seat.
    static void capabilities(void* data, wl_seat*, std::uint32_t caps) { loop(data).update_seat(caps); }
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat_listener{capabilities, seat_name};

    // Pointer.
    static void pointer_enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                              wl_fixed_t y) {
        WaylandLoop& l = loop(data);
        l.pointer_serial_ = serial;
        l.pointer_focus_ = l.find(surface);
        if (l.pointer_focus_ == nullptr) return;
        l.apply_cursor(*l.pointer_focus_);
        const double s = l.pointer_focus_->scale_;
        l.queue(l.pointer_focus_->id_, PointerMoved{wl_fixed_to_double(x) * s, wl_fixed_to_double(y) * s});
    }
    static void pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        WaylandLoop& l = loop(data);
        if (l.pointer_focus_ != nullptr) l.queue(l.pointer_focus_->id_, PointerLeft{});
        l.pointer_focus_ = nullptr;
    }
    static void pointer_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        WaylandLoop& l = loop(data);
        if (l.pointer_focus_ == nullptr) return;
        const double s = l.pointer_focus_->scale_;
        l.queue(l.pointer_focus_->id_, PointerMoved{wl_fixed_to_double(x) * s, wl_fixed_to_double(y) * s});
    }
    static void pointer_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                               std::uint32_t state) {
        WaylandLoop& l = loop(data);
        if (l.pointer_focus_ == nullptr) return;
        PointerButton which = PointerButton::Other;
        switch (button) {
            case BTN_LEFT:
                which = PointerButton::Left;
                break;
            case BTN_RIGHT:
                which = PointerButton::Right;
                break;
            case BTN_MIDDLE:
                which = PointerButton::Middle;
                break;
            case BTN_SIDE:
                which = PointerButton::Back;
                break;
            case BTN_EXTRA:
                which = PointerButton::Forward;
                break;
            default:
                break;
        }
        l.queue(l.pointer_focus_->id_, ButtonInput{which, state == WL_POINTER_BUTTON_STATE_PRESSED});
    }
    static void pointer_axis(void* data, wl_pointer* pointer, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
        WaylandLoop& l = loop(data);
        // The protocol's positive values scroll down and right.
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            l.axis_dy_ -= wl_fixed_to_double(value);
        else
            l.axis_dx_ -= wl_fixed_to_double(value);
        l.axis_pending_ = true;
        if (wl_pointer_get_version(pointer) < WL_POINTER_FRAME_SINCE_VERSION) l.emit_wheel();
    }
    static void pointer_frame(void* data, wl_pointer*) { loop(data).emit_wheel(); }
    static void pointer_axis_source(void*, wl_pointer*, std::uint32_t) {}
    static void pointer_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
    static void pointer_axis_discrete(void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
        WaylandLoop& l = loop(data);
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            l.discrete_dy_ -= discrete;
        else
            l.discrete_dx_ -= discrete;
        l.axis_pending_ = true;
    }
    static void pointer_axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
    static constexpr wl_pointer_listener pointer_listener{
        pointer_enter, pointer_leave,       pointer_motion,    pointer_button,        pointer_axis,
        pointer_frame, pointer_axis_source, pointer_axis_stop, pointer_axis_discrete, pointer_axis_value120};

    // Keyboard.
    static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        WaylandLoop& l = loop(data);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || l.keyboard_.context() == nullptr || size == 0) {
            close(fd);
            return;
        }
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (map == MAP_FAILED) return;
        const char* text = static_cast<const char*>(map);
        xkb_keymap* km = xkb_keymap_new_from_buffer(l.keyboard_.context(), text, strnlen(text, size),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(map, size);
        l.keyboard_.set_keymap(km);
    }
    static void keyboard_enter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
        WaylandLoop& l = loop(data);
        l.keyboard_focus_ = l.find(surface);
        if (l.keyboard_focus_ != nullptr) l.queue(l.keyboard_focus_->id_, FocusChanged{true});
    }
    static void keyboard_leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        WaylandLoop& l = loop(data);
        if (l.keyboard_focus_ != nullptr) l.queue(l.keyboard_focus_->id_, FocusChanged{false});
        l.keyboard_focus_ = nullptr;
        l.stop_repeat();
    }
    static void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        WaylandLoop& l = loop(data);
        if (l.keyboard_focus_ == nullptr) return;
        const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
        const std::uint32_t code = key + 8;
        l.queue(l.keyboard_focus_->id_, l.keyboard_.key(code, pressed, false));
        if (pressed && l.repeat_rate_ > 0 && l.keyboard_.repeats(code)) {
            l.repeat_key_ = code;
            l.repeat_at_ = Clock::now() + std::chrono::milliseconds(l.repeat_delay_);
        } else if (!pressed && code == l.repeat_key_) {
            l.stop_repeat();
        }
    }
    static void modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                          std::uint32_t locked, std::uint32_t group) {
        WaylandLoop& l = loop(data);
        l.keyboard_.update_mask(depressed, latched, locked, 0, 0, group);
        Modifiers now = l.keyboard_.modifiers();
        if (now == l.modifiers_) return;
        l.modifiers_ = now;
        if (l.keyboard_focus_ != nullptr) l.queue(l.keyboard_focus_->id_, ModifiersChanged{now});
    }
    static void repeat_info(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
        loop(data).repeat_rate_ = std::max(0, rate);
        loop(data).repeat_delay_ = std::max(0, delay);
    }
    static constexpr wl_keyboard_listener keyboard_listener{keymap, keyboard_enter, keyboard_leave,
                                                            key,    modifiers,      repeat_info};

    // Windows.
    static WaylandWindow& win(void* data) { return *static_cast<WaylandWindow*>(data); }
    static void surface_enter(void* data, wl_surface*, wl_output* output) {
        WaylandWindow& w = win(data);
        std::erase(w.entered_, output);
        w.entered_.push_back(output);
        w.update_integer_scale();
    }
    static void surface_leave(void* data, wl_surface*, wl_output* output) {
        WaylandWindow& w = win(data);
        std::erase(w.entered_, output);
        w.update_integer_scale();
    }
    static constexpr wl_surface_listener surface_listener{surface_enter, surface_leave};

    static void xdg_surface_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        WaylandWindow& w = win(data);
        xdg_surface_ack_configure(surface, serial);
        w.configured_ = true;
        w.update_size();
    }
    static constexpr xdg_surface_listener xdg_surface_listener_{xdg_surface_configure};

    static void toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
        win(data).pending_width_ = width;
        win(data).pending_height_ = height;
    }
    static void toplevel_close(void* data, xdg_toplevel*) {
        WaylandWindow& w = win(data);
        w.loop_.queue(w.id_, CloseRequested{});
    }
    static void toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
    static constexpr xdg_toplevel_listener toplevel_listener{toplevel_configure, toplevel_close, toplevel_bounds,
                                                             toplevel_capabilities};

    static void preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
        WaylandWindow& w = win(data);
        const double s = scale / 120.0;
        if (s <= 0 || s == w.scale_) return;
        w.scale_ = s;
        w.scale_changed();
    }
    static constexpr wp_fractional_scale_v1_listener fractional_listener{preferred_scale};

    static void decoration_configure(void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {}
    static constexpr zxdg_toplevel_decoration_v1_listener decoration_listener{decoration_configure};

    static void buffer_release(void*, wl_buffer*) {}
    static constexpr wl_buffer_listener cursor_buffer_listener{buffer_release};
};

Result<std::unique_ptr<WaylandLoop>> WaylandLoop::connect() {
    std::unique_ptr<WaylandLoop> loop(new WaylandLoop());
    if (Status s = loop->setup(); !s) return std::unexpected(s.error());
    return loop;
}

Status WaylandLoop::setup() {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) return fail("no Wayland compositor answered");
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &WaylandListeners::registry_listener, this);
    // The first round trip lists the globals, the second their first events (outputs).
    if (Status s = roundtrip(); !s) return s;
    if (Status s = roundtrip(); !s) return s;
    if (compositor_ == nullptr || shm_ == nullptr || wm_base_ == nullptr) {
        return fail("the Wayland compositor lacks wl_compositor 4, wl_shm or xdg_wm_base");
    }
    cursor_surface_ = wl_compositor_create_surface(compositor_);
    return {};
}

WaylandLoop::~WaylandLoop() {
    if (display_ == nullptr) return;
    for (auto& [scale, theme] : cursor_themes_) wl_cursor_theme_destroy(theme);
    if (cursor_surface_ != nullptr) wl_surface_destroy(cursor_surface_);
    if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
    if (keyboard_proxy_ != nullptr) wl_keyboard_destroy(keyboard_proxy_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    for (auto& output : outputs_) {
        if (output->xdg != nullptr) zxdg_output_v1_destroy(output->xdg);
        wl_output_destroy(output->output);
    }
    if (decoration_manager_ != nullptr) zxdg_decoration_manager_v1_destroy(decoration_manager_);
    if (fractional_manager_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractional_manager_);
    if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
    if (xdg_output_manager_ != nullptr) zxdg_output_manager_v1_destroy(xdg_output_manager_);
    if (wm_base_ != nullptr) xdg_wm_base_destroy(wm_base_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

Status WaylandLoop::connection_status() const {
    if (int code = wl_display_get_error(display_); code != 0) {
        return fail("the connection to the Wayland compositor failed (" + std::string(std::strerror(code)) + ")");
    }
    return {};
}

Status WaylandLoop::roundtrip() {
    if (wl_display_roundtrip(display_) >= 0) return {};
    if (Status s = connection_status(); !s) return s;
    return fail("the connection to the Wayland compositor failed");
}

void WaylandLoop::update_seat(std::uint32_t caps) {
    const bool has_pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool has_keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has_pointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &WaylandListeners::pointer_listener, this);
    } else if (!has_pointer && pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        pointer_focus_ = nullptr;
    }
    if (has_keyboard && keyboard_proxy_ == nullptr) {
        keyboard_proxy_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_proxy_, &WaylandListeners::keyboard_listener, this);
    } else if (!has_keyboard && keyboard_proxy_ != nullptr) {
        wl_keyboard_destroy(keyboard_proxy_);
        keyboard_proxy_ = nullptr;
        keyboard_focus_ = nullptr;
        stop_repeat();
    }
}

void WaylandLoop::emit_wheel() {
    if (!axis_pending_) return;
    axis_pending_ = false;
    if (pointer_focus_ != nullptr) {
        if (discrete_dx_ != 0 || discrete_dy_ != 0) {
            queue(pointer_focus_->id_, WheelInput{WheelUnit::Lines, double(discrete_dx_), double(discrete_dy_)});
        } else if (axis_dx_ != 0 || axis_dy_ != 0) {
            const double s = pointer_focus_->scale_;
            queue(pointer_focus_->id_, WheelInput{WheelUnit::Pixels, axis_dx_ * s, axis_dy_ * s});
        }
    }
    axis_dx_ = axis_dy_ = 0;
    discrete_dx_ = discrete_dy_ = 0;
}

WaylandWindow* WaylandLoop::find(wl_surface* surface) const {
    auto found = windows_.find(surface);
    return found == windows_.end() ? nullptr : found->second;
}

const WaylandOutput* WaylandLoop::find_output(wl_output* output) const {
    for (const auto& o : outputs_) {
        if (o->output == output) return o.get();
    }
    return nullptr;
}

std::vector<Monitor> WaylandLoop::monitors() const {
    std::vector<Monitor> list;
    for (const auto& output : outputs_) {
        if (output->done) list.push_back(output->monitor());
    }
    return list;
}

Result<std::unique_ptr<Window>> WaylandLoop::create_window(const WindowAttributes& attributes) {
    const WaylandOutput* target = nullptr;
    if (attributes.full_screen) {
        for (const auto& output : outputs_) {
            if (attributes.full_screen->monitor && output->global == *attributes.full_screen->monitor) {
                target = output.get();
            }
        }
    }

    auto window = std::make_unique<WaylandWindow>(*this, next_id_++);
    WaylandWindow& w = *window;
    // Until the surface enters an output, the scale is that of the output it is meant for.
    if (target != nullptr) w.scale_ = target->monitor().scale;
    if (attributes.size) {
        if (const auto* logical = std::get_if<LogicalSize>(&*attributes.size)) {
            w.default_width_ = static_cast<std::int32_t>(std::clamp(std::round(logical->width), 1.0, 32767.0));
            w.default_height_ = static_cast<std::int32_t>(std::clamp(std::round(logical->height), 1.0, 32767.0));
        } else {
            const auto& physical = std::get<PhysicalSize>(*attributes.size);
            w.physical_request_ = physical;
            // Whole logical pixels, so the buffer never needs scaling by the compositor.
            w.default_width_ =
                static_cast<std::int32_t>(std::clamp(std::ceil(physical.width / w.scale_), 1.0, 32767.0));
            w.default_height_ =
                static_cast<std::int32_t>(std::clamp(std::ceil(physical.height / w.scale_), 1.0, 32767.0));
        }
    }

    w.surface_ = wl_compositor_create_surface(compositor_);
    wl_surface_add_listener(w.surface_, &WaylandListeners::surface_listener, &w);
    windows_[w.surface_] = &w;
    if (fractional_manager_ != nullptr && viewporter_ != nullptr) {
        w.fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager_, w.surface_);
        wp_fractional_scale_v1_add_listener(w.fractional_, &WaylandListeners::fractional_listener, &w);
        w.viewport_ = wp_viewporter_get_viewport(viewporter_, w.surface_);
    }
    w.xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, w.surface_);
    xdg_surface_add_listener(w.xdg_surface_, &WaylandListeners::xdg_surface_listener_, &w);
    w.toplevel_ = xdg_surface_get_toplevel(w.xdg_surface_);
    xdg_toplevel_add_listener(w.toplevel_, &WaylandListeners::toplevel_listener, &w);
    xdg_toplevel_set_title(w.toplevel_, attributes.title.c_str());
    xdg_toplevel_set_app_id(w.toplevel_, "quorvelle");
    w.fixed_size_ = !attributes.resizable;
    w.full_screen_ = attributes.full_screen.has_value();
    if (!attributes.resizable) {
        xdg_toplevel_set_min_size(w.toplevel_, w.default_width_, w.default_height_);
        xdg_toplevel_set_max_size(w.toplevel_, w.default_width_, w.default_height_);
    }
    if (decoration_manager_ != nullptr) {
        w.decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(decoration_manager_, w.toplevel_);
        zxdg_toplevel_decoration_v1_add_listener(w.decoration_, &WaylandListeners::decoration_listener, &w);
        zxdg_toplevel_decoration_v1_set_mode(w.decoration_, attributes.decorations
                                                                ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
                                                                : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    if (attributes.full_screen) xdg_toplevel_set_fullscreen(w.toplevel_, target ? target->output : nullptr);
    wl_surface_commit(w.surface_);
    // The surface may show nothing before its first configure.
    for (int i = 0; i < 100 && !w.configured_; ++i) {
        if (Status s = roundtrip(); !s) return std::unexpected(s.error());
    }
    if (!w.configured_) return fail("the Wayland compositor did not configure the window");
    return std::unique_ptr<Window>(std::move(window));
}

wl_cursor_theme* WaylandLoop::cursor_theme(int scale) {
    if (auto found = cursor_themes_.find(scale); found != cursor_themes_.end()) return found->second;
    int size = 24;
    if (const char* env = std::getenv("XCURSOR_SIZE")) {
        int value = std::atoi(env);
        if (value > 0 && value <= 256) size = value;
    }
    wl_cursor_theme* theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, shm_);
    cursor_themes_[scale] = theme;
    return theme;
}

void WaylandLoop::apply_cursor(WaylandWindow& window) {
    if (pointer_ == nullptr || pointer_focus_ != &window) return;
    const int scale = std::max(1, static_cast<int>(std::ceil(window.scale_)));
    if (auto* custom = dynamic_cast<WaylandCustomCursor*>(window.custom_cursor_.get())) {
        const int buffer_scale = (custom->width % scale == 0 && custom->height % scale == 0) ? scale : 1;
        wl_surface_set_buffer_scale(cursor_surface_, buffer_scale);
        wl_surface_attach(cursor_surface_, custom->buffer, 0, 0);
        wl_surface_damage_buffer(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(cursor_surface_);
        wl_pointer_set_cursor(pointer_, pointer_serial_, cursor_surface_,
                              static_cast<std::int32_t>(custom->hot_x) / buffer_scale,
                              static_cast<std::int32_t>(custom->hot_y) / buffer_scale);
        return;
    }
    wl_cursor_theme* theme = cursor_theme(scale);
    wl_cursor* cursor = nullptr;
    for (const char* name : cursor_names(window.named_cursor_.value_or(NamedCursor::Default))) {
        if (theme != nullptr && cursor == nullptr) cursor = wl_cursor_theme_get_cursor(theme, name);
    }
    if (cursor == nullptr || cursor->image_count == 0) {
        wl_pointer_set_cursor(pointer_, pointer_serial_, nullptr, 0, 0);
        return;
    }
    wl_cursor_image* image = cursor->images[0];
    const int buffer_scale =
        (image->width % static_cast<unsigned>(scale) == 0 && image->height % static_cast<unsigned>(scale) == 0) ? scale
                                                                                                                : 1;
    wl_surface_set_buffer_scale(cursor_surface_, buffer_scale);
    wl_surface_attach(cursor_surface_, wl_cursor_image_get_buffer(image), 0, 0);
    wl_surface_damage_buffer(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(cursor_surface_);
    wl_pointer_set_cursor(pointer_, pointer_serial_, cursor_surface_,
                          static_cast<std::int32_t>(image->hotspot_x) / buffer_scale,
                          static_cast<std::int32_t>(image->hotspot_y) / buffer_scale);
}

Result<std::shared_ptr<CustomCursor>> WaylandLoop::create_custom_cursor(std::span<const std::uint8_t> rgba,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        std::uint32_t hot_x, std::uint32_t hot_y) {
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || hot_x >= width || hot_y >= height ||
        rgba.size() != std::size_t{width} * height * 4) {
        return fail("invalid cursor image");
    }
    const std::size_t bytes = std::size_t{width} * height * 4;
    int fd = memfd_create("quorvelle-cursor", MFD_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::from_errno("memfd_create"));
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        Error e = Error::from_errno("ftruncate");
        close(fd);
        return std::unexpected(e);
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        Error e = Error::from_errno("mmap");
        close(fd);
        return std::unexpected(e);
    }
    auto* words = static_cast<std::uint32_t*>(memory);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        std::uint32_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
        words[i] = a << 24 | r << 16 | g << 8 | b;
    }
    munmap(memory, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
    close(fd);
    auto cursor = std::make_shared<WaylandCustomCursor>();
    cursor->buffer =
        wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                  static_cast<std::int32_t>(width * 4), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(cursor->buffer, &WaylandListeners::cursor_buffer_listener, nullptr);
    cursor->width = width;
    cursor->height = height;
    cursor->hot_x = hot_x;
    cursor->hot_y = hot_y;
    return std::shared_ptr<CustomCursor>(std::move(cursor));
}

Status WaylandLoop::dispatch_pending() {
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return connection_status();
    }
    wl_display_flush(display_);
    pollfd pfd{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0) {
        if (wl_display_read_events(display_) < 0) return connection_status();
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return connection_status();

    if (repeat_at_ && Clock::now() >= *repeat_at_ && keyboard_focus_ != nullptr) {
        queue(keyboard_focus_->id_, keyboard_.key(repeat_key_, true, true));
        repeat_at_ = std::max(*repeat_at_ + std::chrono::milliseconds(1000 / std::max(1, repeat_rate_)), Clock::now());
    }
    return connection_status();
}

Status WaylandLoop::wait(std::optional<Clock::time_point> until) {
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return connection_status();
    }
    wl_display_flush(display_);
    int timeout = -1;
    if (until) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd pfd{wl_display_get_fd(display_), POLLIN, 0};
    int ready = poll(&pfd, 1, timeout);
    if (ready > 0 && (pfd.revents & POLLIN) != 0) {
        if (wl_display_read_events(display_) < 0) return connection_status();
    } else {
        wl_display_cancel_read(display_);
        if (ready < 0 && errno != EINTR) return std::unexpected(Error::from_errno("poll"));
    }
    return dispatch_pending();
}

Status WaylandLoop::dispatch_blocking() {
    if (wl_display_dispatch(display_) < 0) return fail("Wayland dispatch failure");
    return {};
}

WaylandWindow::WaylandWindow(WaylandLoop& loop, WindowId id) : loop_(loop), id_(id) {}

WaylandWindow::~WaylandWindow() {
    loop_.windows_.erase(surface_);
    loop_.forget_window(id_);
    if (loop_.pointer_focus_ == this) loop_.pointer_focus_ = nullptr;
    if (loop_.keyboard_focus_ == this) {
        loop_.keyboard_focus_ = nullptr;
        loop_.stop_repeat();
    }
    if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_ != nullptr) xdg_surface_destroy(xdg_surface_);
    if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    wl_display_flush(loop_.display_);
}

void WaylandWindow::update_integer_scale() {
    // With fractional scaling the compositor says the scale itself.
    if (fractional_ != nullptr || entered_.empty()) return;
    std::int32_t scale = 1;
    for (wl_output* output : entered_) {
        if (const WaylandOutput* o = loop_.find_output(output)) scale = std::max(scale, o->scale);
    }
    if (scale == scale_) return;
    scale_ = scale;
    scale_changed();
}

void WaylandWindow::scale_changed() {
    loop_.queue(id_, ScaleChanged{scale_});
    if (physical_request_) {
        // Whole logical pixels, so the buffer never needs scaling by the compositor.
        default_width_ =
            static_cast<std::int32_t>(std::clamp(std::ceil(physical_request_->width / scale_), 1.0, 32767.0));
        default_height_ =
            static_cast<std::int32_t>(std::clamp(std::ceil(physical_request_->height / scale_), 1.0, 32767.0));
        if (fixed_size_ && !full_screen_) {
            xdg_toplevel_set_min_size(toplevel_, default_width_, default_height_);
            xdg_toplevel_set_max_size(toplevel_, default_width_, default_height_);
        }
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

void WaylandWindow::update_size() {
    if (!configured_) return;
    // A fixed-size window keeps its own size; the compositor's is only a bound for it.
    const bool own_size = fixed_size_ && !full_screen_;
    logical_width_ = pending_width_ > 0 && !own_size ? pending_width_ : default_width_;
    logical_height_ = pending_height_ > 0 && !own_size ? pending_height_ : default_height_;
    PhysicalSize size{static_cast<std::uint32_t>(std::lround(logical_width_ * scale_)),
                      static_cast<std::uint32_t>(std::lround(logical_height_ * scale_))};
    if (size == size_) return;
    const bool first = size_.width == 0;
    size_ = size;
    if (!first) loop_.queue(id_, Resized{size});
}

void WaylandWindow::prepare_buffer(std::uint32_t width, std::uint32_t height) {
    attached_ = PhysicalSize{width, height};
    if (viewport_ != nullptr) {
        wl_surface_set_buffer_scale(surface_, 1);
        wp_viewport_set_destination(viewport_, logical_width_, logical_height_);
        return;
    }
    // A buffer scale that does not divide the buffer is a protocol error.
    const std::int32_t scale = static_cast<std::int32_t>(scale_);
    const bool divides =
        scale >= 1 && width % static_cast<std::uint32_t>(scale) == 0 && height % static_cast<std::uint32_t>(scale) == 0;
    wl_surface_set_buffer_scale(surface_, divides ? scale : 1);
}

std::optional<Monitor> WaylandWindow::current_monitor() const {
    for (auto it = entered_.rbegin(); it != entered_.rend(); ++it) {
        if (const WaylandOutput* o = loop_.find_output(*it)) return o->monitor();
    }
    return std::nullopt;
}

void WaylandWindow::set_full_screen(std::optional<FullScreen> full_screen) {
    full_screen_ = full_screen.has_value();
    if (!full_screen) {
        if (fixed_size_) {
            xdg_toplevel_set_min_size(toplevel_, default_width_, default_height_);
            xdg_toplevel_set_max_size(toplevel_, default_width_, default_height_);
        }
        xdg_toplevel_unset_fullscreen(toplevel_);
    } else {
        wl_output* output = nullptr;
        for (const auto& o : loop_.outputs_) {
            if (full_screen->monitor && o->global == *full_screen->monitor) output = o->output;
        }
        // The size limits of a fixed-size window would keep it from covering the output.
        xdg_toplevel_set_min_size(toplevel_, 0, 0);
        xdg_toplevel_set_max_size(toplevel_, 0, 0);
        xdg_toplevel_set_fullscreen(toplevel_, output);
    }
    wl_surface_commit(surface_);
    wl_display_flush(loop_.display_);
}

void WaylandWindow::set_cursor(NamedCursor cursor) {
    named_cursor_ = cursor;
    custom_cursor_.reset();
    loop_.apply_cursor(*this);
    wl_display_flush(loop_.display_);
}

void WaylandWindow::set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) {
    if (dynamic_cast<WaylandCustomCursor*>(cursor.get()) == nullptr) return;
    custom_cursor_ = cursor;
    named_cursor_.reset();
    loop_.apply_cursor(*this);
    wl_display_flush(loop_.display_);
}

Result<std::unique_ptr<EventLoop>> create_wayland_event_loop() {
    Result<std::unique_ptr<WaylandLoop>> loop = WaylandLoop::connect();
    if (!loop) return std::unexpected(loop.error());
    return std::unique_ptr<EventLoop>(std::move(*loop));
}

}  // namespace qv::shell
