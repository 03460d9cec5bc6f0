#include "linux/shell/x11/x11_window.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "linux/shell/x11/x11_cursors.h"
#include "linux/shell/x11/x11_loop.h"
#include "linux/shell/x11/x11_monitors.h"
#include "linux/xcb/xcb_reply.h"

namespace qv::shell {
namespace {

// ICCCM WM_NORMAL_HINTS flags.
constexpr std::uint32_t us_position = 1, us_size = 2, p_min_size = 16, p_max_size = 32;

// Motif hints with the decorations flag set and no decorations.
constexpr std::uint32_t no_decorations[5] = {2, 0, 0, 0, 0};

std::uint16_t clamp_dimension(double value) {
    if (!std::isfinite(value)) return 1;
    return static_cast<std::uint16_t>(std::clamp(std::round(value), 1.0, 32767.0));
}

// The monitor a new full-screen window goes to: the one asked for, else the one under the
// pointer (where the user is looking), else the first.
std::optional<Monitor> full_screen_target(X11Loop& loop, const FullScreen& full_screen) {
    const std::vector<Monitor> monitors = loop.monitors();
    for (const Monitor& m : monitors) {
        if (full_screen.monitor && m.id == *full_screen.monitor) return m;
    }
    if (std::optional<Monitor> under = monitor_under_pointer(loop.connection(), loop.screen()->root, monitors)) {
        return under;
    }
    if (!monitors.empty()) return monitors.front();
    return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<X11Window>> X11Window::create(X11Loop& loop, const WindowAttributes& attributes) {
    xcb_connection_t* conn = loop.connection();
    xcb_screen_t* screen = loop.screen();
    const double scale = loop.scale();
    std::optional<Monitor> target;
    if (attributes.full_screen) target = full_screen_target(loop, *attributes.full_screen);

    std::uint16_t width = clamp_dimension(800 * scale), height = clamp_dimension(600 * scale);
    if (attributes.size) {
        if (const auto* logical = std::get_if<LogicalSize>(&*attributes.size)) {
            width = clamp_dimension(logical->width * scale);
            height = clamp_dimension(logical->height * scale);
        } else {
            const auto& physical = std::get<PhysicalSize>(*attributes.size);
            width = clamp_dimension(physical.width);
            height = clamp_dimension(physical.height);
        }
    }
    std::int16_t x = 0, y = 0;
    const bool wm = loop.has_window_manager();
    if (target) {
        x = static_cast<std::int16_t>(target->x);
        y = static_cast<std::int16_t>(target->y);
        // Born at the monitor's size, whether or not a window manager will make it full
        // screen: the first frame is drawn for that size while the window manager takes the
        // window over, instead of for a size that its first configure throws away.
        width = clamp_dimension(target->width);
        height = clamp_dimension(target->height);
    } else if (!wm) {
        // Nobody else places it either: centred on the monitor the user is looking at, as a
        // window manager would.
        if (std::optional<Monitor> m = monitor_under_pointer(conn, screen->root, loop.monitors())) {
            x = static_cast<std::int16_t>(m->x + (std::int64_t{m->width} - width) / 2);
            y = static_cast<std::int16_t>(m->y + (std::int64_t{m->height} - height) / 2);
        }
    }

    xcb_window_t window = xcb_generate_id(conn);
    // No background: the server leaves what the screen showed where the window appears
    // until the first frame is drawn. For the editor that is the capture itself, where a
    // fill would flash black (for as long as the first frame takes, far longer on a busy
    // machine).
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                        XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_void_cookie_t cookie =
        xcb_create_window_checked(conn, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    if (request_failed(conn, cookie)) return fail("cannot create the X11 window");

    auto set_property = [&](xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                            const void* data) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
    };
    const std::string& title = attributes.title;
    set_property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
    set_property(loop.atom("_NET_WM_NAME"), loop.atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()),
                 title.data());
    static constexpr char wm_class[] = "quorvelle\0Quorvelle";
    set_property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);
    const xcb_atom_t protocols[] = {loop.atom("WM_DELETE_WINDOW"), loop.atom("_NET_WM_PING")};
    set_property(loop.atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    const auto pid = static_cast<std::uint32_t>(getpid());
    set_property(loop.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (!attributes.decorations || target) {
        set_property(loop.atom("_MOTIF_WM_HINTS"), loop.atom("_MOTIF_WM_HINTS"), 32, 5, no_decorations);
    }
    if (target) {
        // Before the first map a window manager reads the state property directly.
        const xcb_atom_t state = loop.atom("_NET_WM_STATE_FULLSCREEN");
        set_property(loop.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }

    std::unique_ptr<X11Window> result(
        new X11Window(loop, window, loop.next_window_id(), PhysicalSize{width, height}, attributes.resizable));
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    if (target) position.emplace(x, y);
    result->set_size_hints(!attributes.resizable && !target, position);
    xcb_map_window(conn, window);
    xcb_flush(conn);
    if (Status s = loop.connection_status(); !s) return std::unexpected(s.error());
    return result;
}

X11Window::X11Window(X11Loop& loop, xcb_window_t window, WindowId id, PhysicalSize size, bool resizable)
    : loop_(loop), window_(window), id_(id), size_(size), resizable_(resizable) {
    loop_.add_window(*this);
}

X11Window::~X11Window() {
    loop_.remove_window(*this);
    xcb_destroy_window(loop_.connection(), window_);
    xcb_flush(loop_.connection());
}

double X11Window::scale_factor() const { return loop_.scale(); }

void X11Window::request_redraw() { loop_.request_redraw_of(id_); }

void X11Window::exposed(int x, int y, int width, int height) const {
    if (expose_handler_) expose_handler_(x, y, width, height);
}

bool X11Window::configured(PhysicalSize size) {
    if (size == size_) return false;
    size_ = size;
    return true;
}

std::optional<Monitor> X11Window::current_monitor() const {
    xcb_connection_t* conn = loop_.connection();
    XcbPtr<xcb_translate_coordinates_reply_t> where(xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, window_, loop_.screen()->root, 0, 0), nullptr));
    if (!where) return std::nullopt;
    return nearest_monitor(loop_.monitors(), where->dst_x + size_.width / 2.0, where->dst_y + size_.height / 2.0);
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
    const std::uint32_t values[] = {static_cast<std::uint32_t>(monitor.x), static_cast<std::uint32_t>(monitor.y),
                                    std::max<std::uint32_t>(1, monitor.width),
                                    std::max<std::uint32_t>(1, monitor.height), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(loop_.connection(), window_,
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
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window_, loop_.atom("_MOTIF_WM_HINTS"),
                            loop_.atom("_MOTIF_WM_HINTS"), 32, 5, no_decorations);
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
        // The window is mapped at creation, but until its MapNotify arrives we cannot tell
        // whether the window manager has already taken it over (and will only listen to the
        // client message) or has yet to (and will read the property when it does). Doing both
        // is harmless: adding or removing a state the window already has changes nothing.
        if (!mapped_) {
            const xcb_atom_t state = loop_.atom("_NET_WM_STATE_FULLSCREEN");
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window_, loop_.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                                target ? 1 : 0, &state);
        }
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
    xcb_flush(conn);
}

void X11Window::set_cursor_id(xcb_cursor_t cursor) {
    xcb_change_window_attributes(loop_.connection(), window_, XCB_CW_CURSOR, &cursor);
    xcb_flush(loop_.connection());
}

void X11Window::set_cursor(NamedCursor cursor) {
    custom_cursor_.reset();
    set_cursor_id(loop_.named_cursor(cursor));
}

void X11Window::set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) {
    auto* x11 = dynamic_cast<X11CustomCursor*>(cursor.get());
    if (x11 == nullptr) return;
    // Kept while in use: the server cursor goes with the object.
    custom_cursor_ = cursor;
    set_cursor_id(x11->cursor());
}

}  // namespace qv::shell
