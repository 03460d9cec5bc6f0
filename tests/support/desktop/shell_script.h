/*
 * Lets shell tests script an event loop. ScriptHandler forwards each callback to an optional
 * function and ends the loop once its deadline has passed. open_presented_window makes a
 * full-screen window together with its presenter. An Expectation pairs a description with a
 * predicate over window events. Tests collect the events they receive and pass them, with a list
 * of expectations, to unmatched_in_order, which reports the descriptions that did not arrive in
 * sequence.
 */
#pragma once

// Driving the window shell from a test: a handler made of functions, and the events a
// test expects to see in order.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linux/present/presenter.h"
#include "linux/shell/shell.h"

namespace qv::test {

// A handler whose parts are set by the test; `deadline` ends a run that waits forever.
struct ScriptHandler : shell::Handler {
    // Each hook may stay empty; its callback then does nothing.
    std::function<void(shell::EventLoop&)> on_resumed;
    std::function<void(shell::EventLoop&, shell::WindowId, const shell::WindowEvent&)> on_event;
    std::function<void(shell::EventLoop&)> on_before_wait;
    // The deadline is set when the handler is built, so setup before the loop runs counts against
    // the twenty seconds.
    shell::Clock::time_point deadline = shell::Clock::now() + std::chrono::seconds(20);
    bool timed_out = false;

    void resumed(shell::EventLoop& loop) override {
        if (on_resumed) on_resumed(loop);
    }
    void window_event(shell::EventLoop& loop, shell::WindowId id, const shell::WindowEvent& event) override {
        if (on_event) on_event(loop, id, event);
    }
    void before_wait(shell::EventLoop& loop) override {
        // Checked before on_before_wait, so a script that never exits still stops; timed_out lets
        // the test tell this apart from a normal exit.
        if (shell::Clock::now() > deadline) {
            timed_out = true;
            loop.exit();
            return;
        }
        if (on_before_wait) on_before_wait(loop);
    }
};

// Opens a borderless window titled `title`, full screen on `monitor`, and its presenter;
// fails the test when either cannot be made.
inline void open_presented_window(shell::EventLoop& loop, shell::MonitorId monitor, std::string title,
                                  std::unique_ptr<shell::Window>& window, std::unique_ptr<Presenter>& presenter) {
    shell::WindowAttributes attributes;
    attributes.title = std::move(title);
    attributes.decorations = false;
    attributes.full_screen = shell::FullScreen{monitor};
    auto created = loop.create_window(attributes);
    // ASSERT returns only from this void function, so the caller still runs on and must check
    // window and presenter itself.
    ASSERT_TRUE(created) << created.error().display();
    window = std::move(*created);
    auto made = create_presenter(loop, *window);
    ASSERT_TRUE(made) << made.error().display();
    presenter = std::move(*made);
}

// One event a test waits for, described for the failure message.
struct Expectation {
    std::string what;
    std::function<bool(const shell::WindowEvent&)> match;
};

// The expectations that are not met by `events` in this order (other events may come
// in between).
inline std::vector<std::string> unmatched_in_order(const std::vector<shell::WindowEvent>& events,
                                                   const std::vector<Expectation>& expected) {
    std::vector<std::string> missing;
    // at is where the next search starts, just past the previous match, so each event can satisfy
    // at most one expectation.
    std::size_t at = 0;
    for (const Expectation& e : expected) {
        std::size_t i = at;
        while (i < events.size() && !e.match(events[i])) ++i;
        // A missed expectation leaves at unchanged, so later ones are searched from the last
        // match; e.g. with events A, C and expectations A, B, C, only B is missing.
        if (i == events.size()) {
            missing.push_back(e.what);
        } else {
            at = i + 1;
        }
    }
    return missing;
}

inline Expectation key_press(std::string what, std::function<bool(const shell::KeyInput&)> match) {
    return {what, [match](const shell::WindowEvent& e) {
                // Only presses match; releases of the same key never do.
                const auto* key = std::get_if<shell::KeyInput>(&e);
                return key != nullptr && key->pressed && match(*key);
            }};
}
inline Expectation named_key_press(shell::NamedKey named) {
    // The description shows the named key's enum value as a number.
    return key_press("press of named key " + std::to_string(int(named)),
                     [named](const shell::KeyInput& k) { return k.logical.named == named; });
}
inline Expectation typed(std::string text, std::string logical) {
    return key_press("press typing \"" + text + "\" with logical key \"" + logical + "\"",
                     [text, logical](const shell::KeyInput& k) {
                         // Both the typed text and the logical characters must agree, and the key
                         // must not also be a named one.
                         return k.text == text && k.logical.characters == logical && !k.logical.named;
                     });
}
inline Expectation modifiers_become(shell::Modifiers m) {
    return {"modifiers shift=" + std::to_string(m.shift) + " ctrl=" + std::to_string(m.ctrl),
            [m](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::ModifiersChanged>(&e);
                // The whole Modifiers value is compared, though the description names only shift
                // and ctrl.
                return c != nullptr && c->modifiers == m;
            }};
}
inline Expectation button(shell::PointerButton b, bool pressed) {
    return {"button " + std::to_string(int(b)) + (pressed ? " pressed" : " released"),
            [b, pressed](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::ButtonInput>(&e);
                return c != nullptr && c->button == b && c->pressed == pressed;
            }};
}
inline Expectation pointer_at(double x, double y) {
    return {"pointer at " + std::to_string(x) + "," + std::to_string(y), [x, y](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::PointerMoved>(&e);
                // Doubles are compared exactly, so positions must be given exactly as the shell
                // reports them.
                return c != nullptr && c->x == x && c->y == y;
            }};
}
inline Expectation wheel_lines(double dy) {
    return {"wheel by " + std::to_string(dy) + " lines", [dy](const shell::WindowEvent& e) {
                const auto* c = std::get_if<shell::WheelInput>(&e);
                // Only line-unit vertical scrolls with no horizontal part match.
                return c != nullptr && c->unit == shell::WheelUnit::Lines && c->dy == dy && c->dx == 0;
            }};
}

}  // namespace qv::test
