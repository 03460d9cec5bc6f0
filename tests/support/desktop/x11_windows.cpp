/*
 * Answers questions about an X server through xcb, from a connection the test opens itself. Each
 * reply is held in a Reply, which releases it with std::free. Each server error is freed and
 * treated as absence, because other clients' windows can vanish in the middle of a query.
 * find_viewable_window walks the window tree from the root with an explicit stack and checks each
 * window's title, map state and place. The window-manager helpers send a client message or map a
 * probe, then poll with wait_for until the server shows the effect. blocked_in_poll reads the
 * kernel's per-thread file instead of asking the server.
 */
#include "support/desktop/x11_windows.h"

#include <sys/syscall.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "support/wait.h"

namespace qv::test {
namespace {

// Deleter for xcb replies, which xcb allocates with malloc and leaves to the caller to free.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

// Looks up an atom by name and creates it if absent, since only_if_exists is 0. A failed request
// gives XCB_NONE, which find_viewable_window checks before using _NET_WM_NAME.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The text of a property, or none when the window has it not or is gone.
std::optional<std::string> text_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    // Passing an error pointer makes a BadWindow come back here instead of in the event queue; it
    // is freed whether or not one came.
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), &error));
    std::free(error);
    // Only 8-bit data counts as text; a window without the property answers with type XCB_NONE
    // rather than with an error.
    if (!reply || reply->format != 8 || reply->type == XCB_NONE) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// Viewable means the window and all its ancestors are mapped; a window that is gone gives no reply
// and so is not viewable.
bool viewable(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
    std::free(error);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The size comes from the geometry, but the origin comes from translating the window's (0, 0) to
// the root. The geometry's x and y are relative to the parent, which under a window manager is its
// frame.
std::optional<X11WindowPlace> place_of(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error));
    std::free(error);
    error = nullptr;
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), &error));
    std::free(error);
    if (!geometry || !origin) return std::nullopt;
    return X11WindowPlace{window, origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

}  // namespace

X11Connection::X11Connection() : connection_(xcb_connect(nullptr, nullptr)) {
    if (ok()) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

X11Connection::~X11Connection() { xcb_disconnect(connection_); }

// xcb_connect returns a connection object even when it fails, so the connection's error state, not
// only a null pointer, tells whether it works.
bool X11Connection::ok() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0; }

// The last window pushed is the first one looked at. A title match that is viewable but whose
// place cannot be read is passed over, and its children are still searched.
std::optional<X11WindowPlace> find_viewable_window(const X11Connection& x, const std::string& title) {
    if (!x.ok()) return std::nullopt;
    xcb_connection_t* c = x.get();
    const xcb_atom_t net_name = intern(c, "_NET_WM_NAME");
    std::vector<xcb_window_t> pending = {x.root()};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        // WM_NAME is tried first, then _NET_WM_NAME, which carries UTF-8 titles; either must match
        // exactly.
        const bool named = text_property(c, window, XCB_ATOM_WM_NAME) == title ||
                           (net_name != XCB_NONE && text_property(c, window, net_name) == title);
        if (named && viewable(c, window)) {
            if (auto place = place_of(c, x.root(), window)) return place;
        }
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), &error));
        std::free(error);
        // A window destroyed since it was pushed has no tree, so its branch ends here.
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree.get()));
    }
    return std::nullopt;
}

// WM_STATE is requested with its own atom as the required type. A missing property comes back with
// another type and zero length, so both the type and the length are checked.
bool managed_by_window_manager(const X11Connection& x, xcb_window_t window) {
    if (!x.ok()) return false;
    const xcb_atom_t wm_state = intern(x.get(), "WM_STATE");
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x.get(), xcb_get_property(x.get(), 0, window, wm_state, wm_state, 0, 2), &error));
    std::free(error);
    return reply && reply->type == wm_state && xcb_get_property_value_length(reply.get()) > 0;
}

bool activate_window(const X11Connection& x, xcb_window_t window, std::chrono::milliseconds limit) {
    if (!x.ok()) return false;
    xcb_connection_t* c = x.get();
    // The message goes to the root with both substructure masks, so the window manager receives
    // it. data32[1], the timestamp, stays 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = intern(c, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // from a pager: honoured whatever the timestamps say
    xcb_send_event(c, 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return wait_for(
        [&] {
            // Each try makes a fresh round trip. Only focus on `window` itself counts; focus on a
            // child or PointerRoot gives false until `limit`.
            Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            return focus && focus->focus == window;
        },
        limit);
}

bool window_manager_handles_new_windows(std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    X11Connection x;
    if (!x.ok()) return false;
    xcb_connection_t* c = x.get();
    // A probe mapped just before the window manager took over stays unmanaged for good,
    // so each attempt maps a fresh one.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The loop is do-while, so even a zero `limit` maps one probe. Each probe gets 250 ms; a
    // manager that reaches it later misses that probe, and a fresh one is tried while time
    // remains.
    do {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, x.root(), 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const bool managed = wait_for([&] { return managed_by_window_manager(x, probe); }, 250ms);
        // Destroyed whether managed or not, so no probe outlives its attempt.
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        if (managed) return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The close request is WM_PROTOCOLS with WM_DELETE_WINDOW as its first datum. It is sent to the
// window with no event mask, so it goes to the client that created the window.
void send_close_request(xcb_window_t window) {
    X11Connection x;
    if (!x.ok()) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = intern(x.get(), "WM_PROTOCOLS");
    message.data.data32[0] = intern(x.get(), "WM_DELETE_WINDOW");
    xcb_send_event(x.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // The server drops what a client sent when it sees the hang-up before reading it:
    // wait for a reply, which comes only after the request before it was carried out.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

// The first field of the syscall file is the number of the call the thread is in. When the field
// is not a number, as for a running thread, reading fails and the answer is false.
bool blocked_in_poll(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && (number == SYS_poll || number == SYS_ppoll);
}

}  // namespace qv::test
