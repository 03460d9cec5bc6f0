#include "linux/shell/x11/x11_loop.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/xcb_cursor.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

namespace qv::shell {

double scale_from_resources(std::string_view resources) {
    std::size_t pos = 0;
    while (pos < resources.size()) {
        std::size_t end = resources.find('\n', pos);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(pos, end - pos);
        pos = end + 1;
        constexpr std::string_view key = "Xft.dpi:";
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        double dpi = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        if (ec != std::errc{}) return 1.0;
        // A dpi beyond these bounds is a broken setting, not a display.
        if (!std::isfinite(dpi) || dpi < 24.0 || dpi > 96.0 * 16) return 1.0;
        return dpi / 96.0;
    }
    return 1.0;
}

namespace {

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Legacy cursor-font names for themes that lack the CSS names.
std::vector<const char*> fallback_cursor_names(NamedCursor cursor) {
    switch (cursor) {
        case NamedCursor::Default:
            return {"left_ptr"};
        case NamedCursor::Pointer:
            return {"hand2", "hand1"};
        case NamedCursor::Crosshair:
            return {"cross", "tcross"};
        case NamedCursor::Text:
            return {"xterm"};
        case NamedCursor::Move:
            return {"fleur", "all-scroll"};
        case NamedCursor::NsResize:
            return {"sb_v_double_arrow", "v_double_arrow"};
        case NamedCursor::EwResize:
            return {"sb_h_double_arrow", "h_double_arrow"};
        case NamedCursor::NeswResize:
            return {"fd_double_arrow", "size_bdiag"};
        case NamedCursor::NwseResize:
            return {"bd_double_arrow", "size_fdiag"};
    }
    return {};
}

class X11CustomCursor final : public CustomCursor {
public:
    X11CustomCursor(xcb_connection_t* conn, xcb_cursor_t cursor) : conn_(conn), cursor_(cursor) {}
    ~X11CustomCursor() override { xcb_free_cursor(conn_, cursor_); }
    xcb_cursor_t cursor() const { return cursor_; }

private:
    xcb_connection_t* conn_;
    xcb_cursor_t cursor_;
};

// ICCCM WM_NORMAL_HINTS flags.
constexpr std::uint32_t us_position = 1, us_size = 2, p_min_size = 16, p_max_size = 32;

std::uint16_t clamp_dimension(double value) {
    if (!std::isfinite(value)) return 1;
    return static_cast<std::uint16_t>(std::clamp(std::round(value), 1.0, 32767.0));
}

}  // namespace

Result<std::unique_ptr<X11Loop>> X11Loop::connect() {
    std::unique_ptr<X11Loop> loop(new X11Loop());
    if (Status s = loop->setup(); !s) return std::unexpected(s.error());
    return loop;
}

Status X11Loop::setup() {
    int screen_number = 0;
    conn_ = xcb_connect(nullptr, &screen_number);
    if (int code = xcb_connection_has_error(conn_); code != 0) {
        return fail("cannot connect to the X11 display (xcb error " + std::to_string(code) + ")");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return fail("the X11 display has no such screen");
    screen_ = it.data;

    // Scale changes arrive as changes of the root window's resources.
    std::uint32_t root_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, screen_->root, XCB_CW_EVENT_MASK, &root_mask);
    reload_scale();

    if (const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn_, &xcb_randr_id);
        randr != nullptr && randr->present) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
        has_randr_ = version && (version->major_version > 1 || version->minor_version >= 5);
    }
    setup_keyboard();
    if (xcb_cursor_context_new(conn_, screen_, &cursor_context_) < 0) cursor_context_ = nullptr;
    return connection_status();
}

void X11Loop::setup_keyboard() {
    if (keyboard_.context() == nullptr) return;
    std::uint8_t event_base = 0;
    if (!xkb_x11_setup_xkb_extension(conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &event_base, nullptr)) {
        return;
    }
    xkb_event_base_ = event_base;
    keyboard_device_ = xkb_x11_get_core_keyboard_device_id(conn_);
    if (keyboard_device_ < 0) return;
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(keyboard_.context(), conn_, keyboard_device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return;
    keyboard_.set_keymap(keymap, xkb_x11_state_new_from_device(keymap, conn_, keyboard_device_));

    const std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                    XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                    XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                    XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                          XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                          XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    details.stateDetails = details.affectState;
    xcb_xkb_select_events_aux(conn_, static_cast<xcb_xkb_device_spec_t>(keyboard_device_), events, 0, 0, map_parts,
                              map_parts, &details);
    // Held keys then repeat as presses without releases in between, which is how a repeat
    // is told from a new press.
    free(xcb_xkb_per_client_flags_reply(
        conn_,
        xcb_xkb_per_client_flags(conn_, static_cast<xcb_xkb_device_spec_t>(keyboard_device_),
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    modifiers_ = keyboard_.modifiers();
}

X11Loop::~X11Loop() {
    if (conn_ == nullptr) return;
    for (auto& [index, cursor] : named_cursors_) {
        if (cursor != XCB_CURSOR_NONE) xcb_free_cursor(conn_, cursor);
    }
    if (cursor_context_ != nullptr) xcb_cursor_context_free(cursor_context_);
    xcb_disconnect(conn_);
}

xcb_atom_t X11Loop::atom(std::string_view name) const {
    std::string key(name);
    if (auto found = atoms_.find(key); found != atoms_.end()) return found->second;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    atoms_.emplace(std::move(key), value);
    return value;
}

bool X11Loop::has_window_manager() const {
    // The check window must exist and point at itself, or the property is stale.
    auto check_of = [&](xcb_window_t window) -> xcb_window_t {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return 0;
        return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    };
    xcb_window_t check = check_of(screen_->root);
    return check != 0 && check_of(check) == check;
}

void X11Loop::reload_scale() {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, screen_->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20),
        nullptr));
    double scale = 1.0;
    if (reply && reply->format == 8) {
        scale = scale_from_resources(
            std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))));
    }
    if (scale == scale_) return;
    scale_ = scale;
    for (auto& [xw, window] : windows_) queue(window->id(), ScaleChanged{scale});
}

std::vector<Monitor> X11Loop::monitors() const {
    std::vector<Monitor> list;
    if (has_randr_) {
        Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, screen_->root, 1), nullptr));
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
            conn_, xcb_randr_get_screen_resources_current(conn_, screen_->root), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* info = it.data;
                Monitor m;
                m.id = info->name;
                m.x = info->x;
                m.y = info->y;
                m.width = info->width;
                m.height = info->height;
                m.scale = scale_;
                Reply<xcb_get_atom_name_reply_t> name(
                    xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, info->name), nullptr));
                if (name) {
                    m.name.assign(xcb_get_atom_name_name(name.get()),
                                  static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
                }
                if (resources && xcb_randr_monitor_info_outputs_length(info) > 0) {
                    xcb_randr_output_t output = xcb_randr_monitor_info_outputs(info)[0];
                    Reply<xcb_randr_get_output_info_reply_t> out(xcb_randr_get_output_info_reply(
                        conn_, xcb_randr_get_output_info(conn_, output, resources->config_timestamp), nullptr));
                    if (out && out->crtc != XCB_NONE) {
                        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                            conn_, xcb_randr_get_crtc_info(conn_, out->crtc, resources->config_timestamp), nullptr));
                        xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
                        int count = xcb_randr_get_screen_resources_current_modes_length(resources.get());
                        for (int i = 0; crtc && i < count; ++i) {
                            if (modes[i].id != crtc->mode) continue;
                            VideoMode mode{modes[i].width, modes[i].height, 0};
                            std::uint64_t total = std::uint64_t{modes[i].htotal} * modes[i].vtotal;
                            if (total != 0) {
                                mode.refresh_millihertz =
                                    static_cast<std::uint32_t>(std::uint64_t{modes[i].dot_clock} * 1000 / total);
                            }
                            m.mode = mode;
                        }
                    }
                }
                list.push_back(std::move(m));
            }
        }
    }
    if (list.empty()) {
        // Without RandR the screen is the one monitor.
        Monitor m;
        m.name = "screen";
        m.width = screen_->width_in_pixels;
        m.height = screen_->height_in_pixels;
        m.scale = scale_;
        list.push_back(m);
    }
    return list;
}

xcb_cursor_t X11Loop::named_cursor(NamedCursor cursor) {
    int key = static_cast<int>(cursor);
    if (auto found = named_cursors_.find(key); found != named_cursors_.end()) return found->second;
    xcb_cursor_t loaded = XCB_CURSOR_NONE;
    if (cursor_context_ != nullptr) {
        loaded = xcb_cursor_load_cursor(cursor_context_, css_name(cursor));
        for (const char* name : fallback_cursor_names(cursor)) {
            if (loaded != XCB_CURSOR_NONE) break;
            loaded = xcb_cursor_load_cursor(cursor_context_, name);
        }
    }
    named_cursors_[key] = loaded;
    return loaded;
}

Result<std::shared_ptr<CustomCursor>> X11Loop::create_custom_cursor(std::span<const std::uint8_t> rgba,
                                                                    std::uint32_t width, std::uint32_t height,
                                                                    std::uint32_t hot_x, std::uint32_t hot_y) {
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || hot_x >= width || hot_y >= height ||
        rgba.size() != std::size_t{width} * height * 4) {
        return fail("invalid cursor image");
    }
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(conn_, &xcb_render_id);
    if (render == nullptr || !render->present) return fail("the X11 server has no RENDER extension for cursors");
    Reply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(conn_, xcb_render_query_pict_formats(conn_), nullptr));
    if (!formats) return fail("cannot query X11 picture formats");
    xcb_render_pictformat_t argb = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t& f = *it.data;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_shift == 24 &&
            f.direct.alpha_mask == 0xff && f.direct.red_shift == 16 && f.direct.red_mask == 0xff &&
            f.direct.green_shift == 8 && f.direct.green_mask == 0xff && f.direct.blue_shift == 0 &&
            f.direct.blue_mask == 0xff) {
            argb = f.id;
            break;
        }
    }
    if (argb == 0) return fail("the X11 server has no ARGB picture format for cursors");

    // Cursor images are premultiplied 0xAARRGGBB words.
    std::vector<std::uint32_t> words(std::size_t{width} * height);
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2], a = rgba[i * 4 + 3];
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
        words[i] = a << 24 | r << 16 | g << 8 | b;
    }
    xcb_pixmap_t pixmap = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, 32, pixmap, screen_->root, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    xcb_gcontext_t gc = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc, pixmap, 0, nullptr);
    std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(conn_)} * 4 - 64;
    std::uint32_t rows_per_request = static_cast<std::uint32_t>(std::max<std::size_t>(1, max_bytes / (width * 4)));
    for (std::uint32_t y = 0; y < height; y += rows_per_request) {
        std::uint32_t rows = std::min(rows_per_request, height - y);
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 32, rows * width * 4,
                      reinterpret_cast<const std::uint8_t*>(words.data() + std::size_t{y} * width));
    }
    xcb_render_picture_t picture = xcb_generate_id(conn_);
    xcb_render_create_picture(conn_, picture, pixmap, argb, 0, nullptr);
    xcb_cursor_t cursor = xcb_generate_id(conn_);
    xcb_void_cookie_t cookie = xcb_render_create_cursor_checked(
        conn_, cursor, picture, static_cast<std::uint16_t>(hot_x), static_cast<std::uint16_t>(hot_y));
    xcb_render_free_picture(conn_, picture);
    xcb_free_gc(conn_, gc);
    xcb_free_pixmap(conn_, pixmap);
    if (xcb_generic_error_t* error = xcb_request_check(conn_, cookie)) {
        std::free(error);
        return fail("the X11 server refused the cursor image");
    }
    return std::make_shared<X11CustomCursor>(conn_, cursor);
}

Result<std::unique_ptr<Window>> X11Loop::create_window(const WindowAttributes& attributes) {
    std::vector<Monitor> monitor_list = monitors();
    std::optional<Monitor> target;
    if (attributes.full_screen) {
        for (const Monitor& m : monitor_list) {
            if (attributes.full_screen->monitor && m.id == *attributes.full_screen->monitor) target = m;
        }
        // Left to the shell, the window opens where the user is looking: under the pointer.
        if (!target) target = monitor_under_pointer(monitor_list);
        if (!target && !monitor_list.empty()) target = monitor_list.front();
    }

    std::uint16_t width = clamp_dimension(800 * scale_), height = clamp_dimension(600 * scale_);
    if (attributes.size) {
        if (const auto* logical = std::get_if<LogicalSize>(&*attributes.size)) {
            width = clamp_dimension(logical->width * scale_);
            height = clamp_dimension(logical->height * scale_);
        } else {
            const auto& physical = std::get<PhysicalSize>(*attributes.size);
            width = clamp_dimension(physical.width);
            height = clamp_dimension(physical.height);
        }
    }
    std::int16_t x = 0, y = 0;
    bool wm = has_window_manager();
    if (target) {
        x = static_cast<std::int16_t>(target->x);
        y = static_cast<std::int16_t>(target->y);
        // Without a window manager nobody else will make the window cover the monitor.
        if (!wm) {
            width = clamp_dimension(target->width);
            height = clamp_dimension(target->height);
        }
    } else if (!wm) {
        // Nobody else places it either: centred on the monitor the user is looking at, as a
        // window manager would.
        if (std::optional<Monitor> m = monitor_under_pointer(monitor_list)) {
            x = static_cast<std::int16_t>(m->x + (std::int64_t{m->width} - width) / 2);
            y = static_cast<std::int16_t>(m->y + (std::int64_t{m->height} - height) / 2);
        }
    }

    xcb_window_t window = xcb_generate_id(conn_);
    const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
    const std::uint32_t values[] = {screen_->black_pixel, XCB_GRAVITY_NORTH_WEST,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                        XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_void_cookie_t cookie =
        xcb_create_window_checked(conn_, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, width, height, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(conn_, cookie)) {
        std::free(error);
        return fail("cannot create the X11 window");
    }

    auto set_property = [&](xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                            const void* data) {
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
    };
    const std::string& title = attributes.title;
    set_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
    set_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
    static constexpr char wm_class[] = "quorvelle\0Quorvelle";
    set_property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);
    xcb_atom_t protocols[] = {atom("WM_DELETE_WINDOW"), atom("_NET_WM_PING")};
    set_property(atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    set_property(atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (!attributes.decorations || target) {
        // Motif hints: decorations flag set, no decorations.
        std::uint32_t motif[5] = {2, 0, 0, 0, 0};
        set_property(atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, 5, motif);
    }
    if (target) {
        xcb_atom_t state = atom("_NET_WM_STATE_FULLSCREEN");
        set_property(atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }

    auto result =
        std::make_unique<X11Window>(*this, window, next_id_++, PhysicalSize{width, height}, attributes.resizable);
    result->full_screen_ = target.has_value();
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    if (target) position.emplace(x, y);
    result->set_size_hints(!attributes.resizable && !target, position);
    xcb_map_window(conn_, window);
    xcb_flush(conn_);
    if (Status s = connection_status(); !s) return std::unexpected(s.error());
    return std::unique_ptr<Window>(std::move(result));
}

std::optional<Monitor> X11Loop::monitor_under_pointer(const std::vector<Monitor>& monitors) const {
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, screen_->root), nullptr));
    if (!pointer) return std::nullopt;
    for (const Monitor& m : monitors) {
        if (pointer->root_x >= m.x && pointer->root_y >= m.y && pointer->root_x < m.x + std::int64_t{m.width} &&
            pointer->root_y < m.y + std::int64_t{m.height}) {
            return m;
        }
    }
    return std::nullopt;
}

X11Window* X11Loop::find(xcb_window_t window) const {
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : found->second;
}

void X11Loop::remove_window(X11Window* window) {
    windows_.erase(window->xcb_window());
    forget_window(window->id());
}

Status X11Loop::connection_status() const {
    if (xcb_connection_has_error(conn_) != 0) return fail("the connection to the X11 display was lost");
    return {};
}

void X11Loop::handle_xkb(xcb_generic_event_t* event) {
    struct Any {
        std::uint8_t response_type;
        std::uint8_t xkb_type;
        std::uint16_t sequence;
        xcb_timestamp_t time;
        std::uint8_t device_id;
    };
    const auto* any = reinterpret_cast<const Any*>(event);
    if (any->device_id != keyboard_device_) return;
    switch (any->xkb_type) {
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        case XCB_XKB_MAP_NOTIFY: {
            if (xkb_keymap* keymap = xkb_x11_keymap_new_from_device(keyboard_.context(), conn_, keyboard_device_,
                                                                    XKB_KEYMAP_COMPILE_NO_FLAGS)) {
                keyboard_.set_keymap(keymap, xkb_x11_state_new_from_device(keymap, conn_, keyboard_device_));
            }
            break;
        }
        case XCB_XKB_STATE_NOTIFY: {
            const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
            keyboard_.update_mask(state->baseMods, state->latchedMods, state->lockedMods,
                                  static_cast<std::uint32_t>(state->baseGroup),
                                  static_cast<std::uint32_t>(state->latchedGroup), state->lockedGroup);
            Modifiers now = keyboard_.modifiers();
            if (now != modifiers_) {
                modifiers_ = now;
                for (auto& [xw, window] : windows_) queue(window->id(), ModifiersChanged{now});
            }
            break;
        }
        default:
            break;
    }
}

void X11Loop::handle(xcb_generic_event_t* event) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == 0) return;  // an error of a request whose outcome nobody checked
    if (xkb_event_base_ != 0 && type == xkb_event_base_) {
        handle_xkb(event);
        return;
    }
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            X11Window* window = find(key->event);
            if (window == nullptr) return;
            bool pressed = type == XCB_KEY_PRESS;
            bool repeat = pressed && keys_down_.test(key->detail);
            keys_down_.set(key->detail, pressed);
            queue(window->id(), keyboard_.key(key->detail, pressed, repeat));
            return;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
            X11Window* window = find(button->event);
            if (window == nullptr) return;
            bool pressed = type == XCB_BUTTON_PRESS;
            switch (button->detail) {
                case 1:
                    queue(window->id(), ButtonInput{PointerButton::Left, pressed});
                    return;
                case 2:
                    queue(window->id(), ButtonInput{PointerButton::Middle, pressed});
                    return;
                case 3:
                    queue(window->id(), ButtonInput{PointerButton::Right, pressed});
                    return;
                case 4:
                case 5:
                case 6:
                case 7: {
                    // Wheel notches are button presses; their releases mean nothing.
                    if (!pressed) return;
                    WheelInput wheel{WheelUnit::Lines, 0, 0};
                    if (button->detail == 4) wheel.dy = 1;
                    if (button->detail == 5) wheel.dy = -1;
                    if (button->detail == 6) wheel.dx = 1;
                    if (button->detail == 7) wheel.dx = -1;
                    queue(window->id(), wheel);
                    return;
                }
                case 8:
                    queue(window->id(), ButtonInput{PointerButton::Back, pressed});
                    return;
                case 9:
                    queue(window->id(), ButtonInput{PointerButton::Forward, pressed});
                    return;
                default:
                    queue(window->id(), ButtonInput{PointerButton::Other, pressed});
                    return;
            }
        }
        case XCB_MOTION_NOTIFY: {
            const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            if (X11Window* window = find(motion->event)) {
                queue(window->id(), PointerMoved{double(motion->event_x), double(motion->event_y)});
            }
            return;
        }
        case XCB_ENTER_NOTIFY: {
            const auto* enter = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
            if (X11Window* window = find(enter->event)) {
                queue(window->id(), PointerMoved{double(enter->event_x), double(enter->event_y)});
            }
            return;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto* leave = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
            if (X11Window* window = find(leave->event)) queue(window->id(), PointerLeft{});
            return;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
            if (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB) return;
            if (X11Window* window = find(focus->event)) {
                // Releases of keys held while focus moves go elsewhere.
                keys_down_.reset();
                queue(window->id(), FocusChanged{type == XCB_FOCUS_IN});
            }
            return;
        }
        case XCB_EXPOSE: {
            const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
            X11Window* window = find(expose->window);
            if (window != nullptr && window->expose_handler_) {
                window->expose_handler_(expose->x, expose->y, expose->width, expose->height);
            }
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            X11Window* window = find(configure->window);
            if (window == nullptr || configure->event != configure->window) return;
            PhysicalSize size{configure->width, configure->height};
            if (size != window->size_) {
                window->size_ = size;
                queue(window->id(), Resized{size});
            }
            return;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            X11Window* window = find(map->window);
            if (window == nullptr) return;
            window->mapped_ = true;
            // Without a window manager nobody gives the window the keyboard.
            if (!has_window_manager()) {
                xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window->window_, XCB_CURRENT_TIME);
            }
            return;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (X11Window* window = find(unmap->window)) window->mapped_ = false;
            return;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            X11Window* window = find(message->window);
            if (window == nullptr || message->format != 32 || message->type != atom("WM_PROTOCOLS")) return;
            xcb_atom_t protocol = message->data.data32[0];
            if (protocol == atom("WM_DELETE_WINDOW")) {
                queue(window->id(), CloseRequested{});
            } else if (protocol == atom("_NET_WM_PING")) {
                xcb_client_message_event_t reply = *message;
                reply.window = screen_->root;
                xcb_send_event(conn_, 0, screen_->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&reply));
            }
            return;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (property->window == screen_->root && property->atom == XCB_ATOM_RESOURCE_MANAGER) reload_scale();
            return;
        }
        default:
            return;
    }
}

Status X11Loop::dispatch_pending() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
        handle(event);
        std::free(event);
    }
    xcb_flush(conn_);
    return connection_status();
}

Status X11Loop::wait(std::optional<Clock::time_point> until) {
    xcb_flush(conn_);
    if (xcb_generic_event_t* event = xcb_poll_for_queued_event(conn_)) {
        handle(event);
        std::free(event);
        return dispatch_pending();
    }
    int timeout = -1;
    if (until) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd pfd{xcb_get_file_descriptor(conn_), POLLIN, 0};
    if (poll(&pfd, 1, timeout) < 0 && errno != EINTR) return std::unexpected(Error::from_errno("poll"));
    return dispatch_pending();
}

X11Window::X11Window(X11Loop& loop, xcb_window_t window, WindowId id, PhysicalSize size, bool resizable)
    : loop_(loop), window_(window), id_(id), size_(size), resizable_(resizable) {
    loop_.windows_[window_] = this;
}

X11Window::~X11Window() {
    loop_.remove_window(this);
    xcb_destroy_window(loop_.connection(), window_);
    xcb_flush(loop_.connection());
}

std::optional<Monitor> X11Window::current_monitor() const {
    xcb_connection_t* conn = loop_.connection();
    Reply<xcb_translate_coordinates_reply_t> where(xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, window_, loop_.screen()->root, 0, 0), nullptr));
    if (!where) return std::nullopt;
    std::vector<Monitor> monitors = loop_.monitors();
    const double cx = where->dst_x + size_.width / 2.0, cy = where->dst_y + size_.height / 2.0;
    const Monitor* best = nullptr;
    double best_distance = 0;
    for (const Monitor& m : monitors) {
        // Distance from the window's centre to the monitor (0 inside it).
        double dx = std::max({double(m.x) - cx, 0.0, cx - (double(m.x) + m.width)});
        double dy = std::max({double(m.y) - cy, 0.0, cy - (double(m.y) + m.height)});
        double distance = dx * dx + dy * dy;
        if (best == nullptr || distance < best_distance) {
            best = &m;
            best_distance = distance;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

void X11Window::set_size_hints(bool fixed, std::optional<std::pair<std::int32_t, std::int32_t>> position) {
    std::uint32_t hints[18] = {};
    if (position) {
        hints[0] |= us_position | us_size;
        hints[1] = static_cast<std::uint32_t>(position->first);
        hints[2] = static_cast<std::uint32_t>(position->second);
        hints[3] = size_.width;
        hints[4] = size_.height;
    }
    if (fixed) {
        hints[0] |= p_min_size | p_max_size;
        hints[5] = hints[7] = size_.width;
        hints[6] = hints[8] = size_.height;
    }
    xcb_change_property(loop_.connection(), XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

void X11Window::place_on(const Monitor& monitor) {
    xcb_connection_t* conn = loop_.connection();
    const std::uint32_t values[] = {static_cast<std::uint32_t>(monitor.x), static_cast<std::uint32_t>(monitor.y),
                                    std::max<std::uint32_t>(1, monitor.width),
                                    std::max<std::uint32_t>(1, monitor.height), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(conn, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
}

void X11Window::set_full_screen(std::optional<FullScreen> full_screen) {
    xcb_connection_t* conn = loop_.connection();
    std::optional<Monitor> target;
    if (full_screen) {
        std::vector<Monitor> monitors = loop_.monitors();
        if (full_screen->monitor) {
            for (const Monitor& m : monitors) {
                if (m.id == *full_screen->monitor) target = m;
            }
        }
        if (!target) target = current_monitor();
        if (!target && !monitors.empty()) target = monitors.front();
        if (!target) return;
    }
    const bool wm = loop_.has_window_manager();
    if (target) {
        // A window manager makes full screen on the monitor the window is on: move it there
        // first. Size limits would stop it from covering the monitor.
        set_size_hints(false, std::make_pair(target->x, target->y));
        std::uint32_t motif[5] = {2, 0, 0, 0, 0};
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window_, loop_.atom("_MOTIF_WM_HINTS"),
                            loop_.atom("_MOTIF_WM_HINTS"), 32, 5, motif);
        if (wm) {
            const std::uint32_t position[] = {static_cast<std::uint32_t>(target->x),
                                              static_cast<std::uint32_t>(target->y)};
            xcb_configure_window(conn, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        } else {
            place_on(*target);
        }
    } else if (!resizable_) {
        set_size_hints(true, std::nullopt);
    }
    if (wm) {
        if (!mapped_) {
            // Before the first map the state property is read directly.
            xcb_atom_t state = loop_.atom("_NET_WM_STATE_FULLSCREEN");
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window_, loop_.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                                target ? 1 : 0, &state);
        } else {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window_;
            message.type = loop_.atom("_NET_WM_STATE");
            message.data.data32[0] = target ? 1 : 0;  // add or remove
            message.data.data32[1] = loop_.atom("_NET_WM_STATE_FULLSCREEN");
            message.data.data32[3] = 1;  // from a normal application
            xcb_send_event(conn, 0, loop_.screen()->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&message));
        }
    }
    full_screen_ = target.has_value();
    xcb_flush(conn);
}

void X11Window::set_cursor(NamedCursor cursor) {
    custom_cursor_.reset();
    xcb_cursor_t id = loop_.named_cursor(cursor);
    xcb_change_window_attributes(loop_.connection(), window_, XCB_CW_CURSOR, &id);
    xcb_flush(loop_.connection());
}

void X11Window::set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) {
    auto* x11 = dynamic_cast<X11CustomCursor*>(cursor.get());
    if (x11 == nullptr) return;
    custom_cursor_ = cursor;
    xcb_cursor_t id = x11->cursor();
    xcb_change_window_attributes(loop_.connection(), window_, XCB_CW_CURSOR, &id);
    xcb_flush(loop_.connection());
}

Result<std::unique_ptr<EventLoop>> create_x11_event_loop() {
    Result<std::unique_ptr<X11Loop>> loop = X11Loop::connect();
    if (!loop) return std::unexpected(loop.error());
    return std::unique_ptr<EventLoop>(std::move(*loop));
}

}  // namespace qv::shell
