/*
 * Turns raw XCB events into the shell's window events. X11Loop::handle strips the sent-event bit,
 * gives XKB events to the keyboard, and otherwise dispatches by type. It finds the target by its X
 * window id, and events for unregistered windows are dropped. Most results are queued under the
 * window's id; some instead update the window itself (exposed, mapped, configured), and a ping is
 * answered to the window manager directly.
 */
#include "linux/shell/x11/x11_events.h"

// Translation of the X11 events of our windows into window events.

#include "linux/shell/x11/x11_loop.h"

namespace qv::shell {

// Only wheel presses produce an event, one line per notch. Example: button 5 pressed gives a
// WheelInput of dx 0, dy -1; button 5 released gives nothing.
std::optional<WindowEvent> x11_button_event(std::uint8_t button, bool pressed) {
    // Positive wheel values scroll up and left: buttons 4 and 6.
    auto notch = [&](double dx, double dy) -> std::optional<WindowEvent> {
        if (!pressed) return std::nullopt;
        return WheelInput{WheelUnit::Lines, dx, dy};
    };
    switch (button) {
        case 1:
            return ButtonInput{PointerButton::Left, pressed};
        case 2:
            return ButtonInput{PointerButton::Middle, pressed};
        case 3:
            return ButtonInput{PointerButton::Right, pressed};
        case 4:
            return notch(0, 1);
        case 5:
            return notch(0, -1);
        case 6:
            return notch(1, 0);
        case 7:
            return notch(-1, 0);
        case 8:
            return ButtonInput{PointerButton::Back, pressed};
        case 9:
            return ButtonInput{PointerButton::Forward, pressed};
        // Buttons past 9, and 0, become Other with their pressed state kept, so a press and its
        // release still pair up.
        default:
            return ButtonInput{PointerButton::Other, pressed};
    }
}

void X11Loop::handle(const xcb_generic_event_t& event) {
    // The top bit marks events sent by another client; masking it makes a sent event dispatch like
    // a real one.
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == 0) return;  // an error of a request whose outcome nobody checked
    // All XKB events share one response type, the extension's event base, and are told apart
    // inside handle_xkb_event. A modifier change is queued to every registered window, not only
    // the focused one.
    if (keyboard_.is_xkb_event(type)) {
        if (std::optional<Modifiers> changed = keyboard_.handle_xkb_event(connection(), event)) {
            for (auto& [xw, window] : windows_) queue(window->id(), ModifiersChanged{*changed});
        }
        return;
    }
    // Every event type below has its own layout; the casts follow the type.
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            // Press and release share a layout, so one handler serves both, with the type giving
            // the pressed flag.
            return on_key(reinterpret_cast<const xcb_key_press_event_t&>(event), type == XCB_KEY_PRESS);
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            return on_button(reinterpret_cast<const xcb_button_press_event_t&>(event), type == XCB_BUTTON_PRESS);
        case XCB_MOTION_NOTIFY: {
            const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
            if (X11Window* window = find(motion.event)) {
                // Coordinates are relative to the window, in pixels, passed as they arrive.
                queue(window->id(), PointerMoved{double(motion.event_x), double(motion.event_y)});
            }
            return;
        }
        case XCB_ENTER_NOTIFY: {
            const auto& enter = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
            if (X11Window* window = find(enter.event)) {
                // Entering reports the pointer's position, so the window knows where it is before
                // any motion.
                queue(window->id(), PointerMoved{double(enter.event_x), double(enter.event_y)});
            }
            return;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto& leave = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
            if (X11Window* window = find(leave.event)) queue(window->id(), PointerLeft{});
            return;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            return on_focus(reinterpret_cast<const xcb_focus_in_event_t&>(event), type == XCB_FOCUS_IN);
        case XCB_EXPOSE: {
            const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
            if (X11Window* window = find(expose.window)) {
                window->exposed(expose.x, expose.y, expose.width, expose.height);
            }
            return;
        }
        case XCB_CONFIGURE_NOTIFY:
            return on_configure(reinterpret_cast<const xcb_configure_notify_event_t&>(event));
        case XCB_MAP_NOTIFY:
            return on_map(reinterpret_cast<const xcb_map_notify_event_t&>(event));
        case XCB_UNMAP_NOTIFY: {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            // Unmapping is handled inline, while mapping goes through on_map, which may also set
            // the focus.
            if (X11Window* window = find(unmap.window)) window->mapped(false);
            return;
        }
        case XCB_CLIENT_MESSAGE:
            return on_client_message(reinterpret_cast<const xcb_client_message_event_t&>(event));
        case XCB_PROPERTY_NOTIFY: {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            // Only a change of the root's RESOURCE_MANAGER property can change Xft.dpi;
            // reload_scale reads it again and queues only a real change.
            if (property.window == screen()->root && property.atom == XCB_ATOM_RESOURCE_MANAGER) reload_scale();
            return;
        }
        default:
            // Every other event type is ignored.
            return;
    }
}

void X11Loop::on_key(const xcb_key_press_event_t& key, bool pressed) {
    // The window is looked up first, so a key event for an unknown window never touches the
    // held-key set.
    if (X11Window* window = find(key.event)) queue(window->id(), keyboard_.key(key.detail, pressed));
}

void X11Loop::on_button(const xcb_button_press_event_t& button, bool pressed) {
    X11Window* window = find(button.event);
    if (window == nullptr) return;
    // Wheel releases yield no event and are skipped.
    if (std::optional<WindowEvent> event = x11_button_event(button.detail, pressed)) {
        queue(window->id(), std::move(*event));
    }
}

void X11Loop::on_focus(const xcb_focus_in_event_t& focus, bool focused) {
    // Grabs move the keyboard for a moment (a window manager's key binding, a menu); the
    // window keeps its focus.
    if (focus.mode == XCB_NOTIFY_MODE_GRAB || focus.mode == XCB_NOTIFY_MODE_UNGRAB) return;
    // A real focus change clears the held-key set, so a key still down afterwards is not taken for
    // a repeat on its next press.
    if (X11Window* window = find(focus.event)) {
        keyboard_.focus_moved();
        queue(window->id(), FocusChanged{focused});
    }
}

void X11Loop::on_configure(const xcb_configure_notify_event_t& configure) {
    X11Window* window = find(configure.window);
    // Only the window's own notification: the same event also reaches its parent.
    if (window == nullptr || configure.event != configure.window) return;
    // The event's width and height are the new inner size; configured decides whether that is
    // news, and only then is Resized queued.
    const PhysicalSize size{configure.width, configure.height};
    if (window->configured(size)) queue(window->id(), Resized{size});
}

void X11Loop::on_map(const xcb_map_notify_event_t& map) {
    X11Window* window = find(map.window);
    if (window == nullptr) return;
    // The window is marked mapped before the focus is set; X11 accepts only a viewable window as a
    // focus target.
    window->mapped(true);
    // Without a window manager nobody gives the window the keyboard.
    if (!has_window_manager()) {
        // No event time is at hand, hence XCB_CURRENT_TIME; if the window goes away, focus reverts
        // to the pointer root.
        xcb_set_input_focus(connection(), XCB_INPUT_FOCUS_POINTER_ROOT, window->xcb_window(), XCB_CURRENT_TIME);
    }
}

void X11Loop::on_client_message(const xcb_client_message_event_t& message) {
    X11Window* window = find(message.window);
    // Only 32-bit WM_PROTOCOLS messages carry a protocol atom in data32[0]; any other message is
    // ignored.
    if (window == nullptr || message.format != 32 || message.type != atom("WM_PROTOCOLS")) return;
    const xcb_atom_t protocol = message.data.data32[0];
    if (protocol == atom("WM_DELETE_WINDOW")) {
        // The window is not destroyed here; closing is left to whoever handles CloseRequested.
        queue(window->id(), CloseRequested{});
    } else if (protocol == atom("_NET_WM_PING")) {
        // The window manager asks whether we still answer: the same message, to the root.
        xcb_client_message_event_t reply = message;
        // The reply differs from the ping only in its window field, now the root. It is sent with
        // the substructure masks so the window manager, which selects them on the root, receives
        // it.
        reply.window = screen()->root;
        xcb_send_event(connection(), 0, screen()->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&reply));
    }
}

}  // namespace qv::shell
