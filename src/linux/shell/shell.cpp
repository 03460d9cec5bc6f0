#include "linux/shell/shell.h"

#include <algorithm>

#include "linux/shell/wayland/wayland_loop.h"
#include "linux/shell/x11/x11_loop.h"

namespace qv::shell {

const char* css_name(NamedCursor cursor) {
    switch (cursor) {
        case NamedCursor::Default:
            return "default";
        case NamedCursor::Pointer:
            return "pointer";
        case NamedCursor::Crosshair:
            return "crosshair";
        case NamedCursor::Text:
            return "text";
        case NamedCursor::Move:
            return "move";
        case NamedCursor::NsResize:
            return "ns-resize";
        case NamedCursor::EwResize:
            return "ew-resize";
        case NamedCursor::NeswResize:
            return "nesw-resize";
        case NamedCursor::NwseResize:
            return "nwse-resize";
    }
    return "default";
}

void EventLoop::queue(WindowId window, WindowEvent event) {
    // A window of a new size shows nothing sensible until it is drawn again.
    if (std::holds_alternative<Resized>(event)) mark_redraw(window);
    queued_.push_back({window, std::move(event)});
}

void EventLoop::mark_redraw(WindowId window) {
    if (std::find(redraws_.begin(), redraws_.end(), window) == redraws_.end()) redraws_.push_back(window);
}

void EventLoop::forget_window(WindowId window) {
    std::erase(redraws_, window);
    std::erase_if(queued_, [&](const Queued& q) { return q.window == window; });
}

bool EventLoop::deliver_queued(Handler& handler) {
    // Handlers may queue more events (a window created, a redraw asked for); take the
    // current batch first so that delivery never reads a vector that is growing.
    while (!queued_.empty() && !exit_requested_) {
        std::vector<Queued> batch;
        batch.swap(queued_);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (exit_requested_) break;
            handler.window_event(*this, batch[i].window, batch[i].event);
        }
    }
    return !exit_requested_;
}

Status EventLoop::run(Handler& handler) {
    exit_requested_ = false;
    handler.resumed(*this);
    while (!exit_requested_) {
        if (Status s = dispatch_pending(); !s) return s;
        if (!deliver_queued(handler)) break;

        // Redraws asked for while handling events are served now that the batch is done.
        std::vector<WindowId> redraws;
        redraws.swap(redraws_);
        for (WindowId window : redraws) {
            if (exit_requested_) break;
            handler.window_event(*this, window, RedrawRequested{});
        }
        if (exit_requested_ || !deliver_queued(handler)) break;

        handler.before_wait(*this);
        if (exit_requested_ || !deliver_queued(handler)) break;

        std::optional<Clock::time_point> until = wake_at_;
        if (std::optional<Clock::time_point> internal = internal_deadline()) {
            until = until ? std::min(*until, *internal) : *internal;
        }
        // Events already read are served without sleeping. Redraws asked for just before
        // the wait are served when it ends, so an animation that asks for one every time
        // ticks at the pace of its wake-ups instead of spinning.
        if (!queued_.empty()) until = Clock::now();
        if (Status s = wait(until); !s) return s;
    }
    return {};
}

Result<std::unique_ptr<EventLoop>> create_event_loop() {
    Result<std::unique_ptr<EventLoop>> wayland = create_wayland_event_loop();
    if (wayland) return wayland;
    Result<std::unique_ptr<EventLoop>> x11 = create_x11_event_loop();
    if (x11) return x11;
    return fail("no display server answered (Wayland: " + wayland.error().display() +
                "; X11: " + x11.error().display() + ")");
}

}  // namespace qv::shell
