#pragma once

// The window and event-loop shell: one interface over our own X11 (xcb) and Wayland
// (wayland-client) backends. Everything is in physical pixels: window sizes, pointer
// positions and monitor rectangles; each monitor and window carries its scale factor so
// that callers can size their interface.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "linux/shell/keys.h"

namespace qv::shell {

using Clock = std::chrono::steady_clock;

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct VideoMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_millihertz = 0;  // 0 when unknown
};

// Identifies a monitor for the life of the event loop.
using MonitorId = std::uint32_t;

struct Monitor {
    MonitorId id = 0;
    std::string name;
    // Position and size in physical pixels. On Wayland the position is the output's
    // logical position times its own scale, as the compositor has no physical layout.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    std::optional<VideoMode> mode;
};

enum class NamedCursor : std::uint8_t {
    Default,
    Pointer,
    Crosshair,
    Text,
    Move,
    NsResize,
    EwResize,
    NeswResize,
    NwseResize,
};

// The CSS name of a cursor shape.
const char* css_name(NamedCursor cursor);

// Borderless full screen; without a monitor the shell picks the one the window is on.
struct FullScreen {
    std::optional<MonitorId> monitor;
};

struct WindowAttributes {
    std::string title;
    bool decorations = true;
    // None: the shell's default size (800 x 600 logical pixels).
    std::optional<std::variant<LogicalSize, PhysicalSize>> size;
    bool resizable = true;
    std::optional<FullScreen> full_screen;
};

using WindowId = std::uint32_t;

// Window events.
struct CloseRequested {};
struct KeyInput {
    bool pressed = false;
    bool repeat = false;
    PhysicalKey physical;
    LogicalKey logical;
    std::optional<std::string> text;  // typed text, after compose; none for releases
    // For a letter key of a non-Latin layout: the a-z the same key carries, for shortcuts.
    std::optional<char> latin_letter;
};
struct ModifiersChanged {
    Modifiers modifiers;
};
struct PointerMoved {
    double x = 0;  // window pixels
    double y = 0;
};
struct PointerLeft {};
enum class WheelUnit : std::uint8_t { Lines, Pixels };
// Positive values scroll up / left (away from the user), as on other desktop toolkits.
struct WheelInput {
    WheelUnit unit = WheelUnit::Lines;
    double dx = 0;
    double dy = 0;
};
enum class PointerButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
struct ButtonInput {
    PointerButton button = PointerButton::Left;
    bool pressed = false;
};
struct ScaleChanged {
    double scale = 1.0;
};
// A redraw request follows every resize.
struct Resized {
    PhysicalSize size;
};
struct FocusChanged {
    bool focused = false;
};
struct RedrawRequested {};

using WindowEvent = std::variant<CloseRequested, KeyInput, ModifiersChanged, PointerMoved, PointerLeft, WheelInput,
                                 ButtonInput, ScaleChanged, Resized, FocusChanged, RedrawRequested>;

// A cursor made from pixels; stays valid while the event loop lives.
class CustomCursor {
public:
    virtual ~CustomCursor() = default;
};

// A window belongs to the event loop that made it and must be destroyed before it.
class Window {
public:
    virtual ~Window() = default;
    virtual WindowId id() const = 0;
    // The inner size in physical pixels.
    virtual PhysicalSize inner_size() const = 0;
    virtual double scale_factor() const = 0;
    // None while the shell cannot tell yet (a Wayland surface that entered no output).
    virtual std::optional<Monitor> current_monitor() const = 0;
    // A RedrawRequested event follows once the events being handled are done, or, when
    // asked for just before the loop sleeps, when that sleep ends.
    virtual void request_redraw() = 0;
    // None leaves full screen.
    virtual void set_full_screen(std::optional<FullScreen> full_screen) = 0;
    virtual void set_cursor(NamedCursor cursor) = 0;
    virtual void set_custom_cursor(const std::shared_ptr<CustomCursor>& cursor) = 0;
};

class EventLoop;

// What the program does with the loop's notifications; every call runs on the loop's thread.
class Handler {
public:
    virtual ~Handler() = default;
    // Once, when the loop starts running: the moment to create windows.
    virtual void resumed(EventLoop&) {}
    virtual void window_event(EventLoop&, WindowId, const WindowEvent&) {}
    // Once per iteration, just before the loop sleeps.
    virtual void before_wait(EventLoop&) {}
};

enum class Backend : std::uint8_t { X11, Wayland };

class EventLoop {
public:
    virtual ~EventLoop() = default;

    virtual Backend backend() const = 0;
    virtual Result<std::unique_ptr<Window>> create_window(const WindowAttributes& attributes) = 0;
    // Monitors in the display server's order.
    virtual std::vector<Monitor> monitors() const = 0;
    // `rgba`: width x height pixels, 4 bytes each in the order R, G, B, A (not premultiplied).
    virtual Result<std::shared_ptr<CustomCursor>> create_custom_cursor(std::span<const std::uint8_t> rgba,
                                                                       std::uint32_t width, std::uint32_t height,
                                                                       std::uint32_t hot_x, std::uint32_t hot_y) = 0;

    // Runs until a handler calls exit(); an error means the connection to the display
    // server failed.
    Status run(Handler& handler);

    void wait_for_events() { wake_at_.reset(); }
    void wait_until(Clock::time_point instant) { wake_at_ = instant; }
    void exit() { exit_requested_ = true; }
    bool exit_requested() const { return exit_requested_; }
    // A redraw was asked for and not served yet: it is served once the coming wait ends.
    bool redraw_pending() const { return !redraws_.empty(); }

protected:
    // Reads whatever the server sent without blocking and queues the resulting events.
    virtual Status dispatch_pending() = 0;
    // Sleeps until the server sends something or `until` passes (none: no limit).
    virtual Status wait(std::optional<Clock::time_point> until) = 0;
    // The backend's own next timer (key repeat), if any.
    virtual std::optional<Clock::time_point> internal_deadline() const { return std::nullopt; }

    void queue(WindowId window, WindowEvent event);
    void mark_redraw(WindowId window);
    void forget_window(WindowId window);

private:
    struct Queued {
        WindowId window;
        WindowEvent event;
    };
    bool deliver_queued(Handler& handler);

    std::vector<Queued> queued_;
    std::vector<WindowId> redraws_;
    std::optional<Clock::time_point> wake_at_;
    bool exit_requested_ = false;
};

// Wayland when a compositor answers, else X11.
Result<std::unique_ptr<EventLoop>> create_event_loop();

}  // namespace qv::shell
