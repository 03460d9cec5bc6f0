/*
 * Checks interface_wake_delay, which returns how long the UI may sleep before something on screen
 * must change, or nothing when all is still.
 */
#include "ui/toolbar/wake_ups.h"

#include <gtest/gtest.h>

#include "ui/editor/editor_ui_state.h"
#include "ui/start_instant.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using test::t0;

// Each case starts its hover, fade and animation that many milliseconds before now. A resting
// hover waits until 250 ms after it began, so 100 gives 150, and a start in the future counts as
// zero and gives the full 250. A running fade or animation ticks every 16 ms, and the sooner of
// the tick and a pending tooltip wins, so 240 gives 10.
TEST(InterfaceWakeDelay, TicksWhileSomethingMovesThenNone) {
    struct Case {
        const char* name;
        std::optional<int> hover_ms, fade_ms, animation_ms;  // how long ago each began
        std::optional<int> delay;
    };
    const Case cases[] = {
        {"idle", {}, {}, {}, {}},
        {"resting on an item", 100, {}, {}, 150},
        {"clock went back", -50, {}, {}, 250},
        {"tooltip already shown", 250, {}, {}, {}},
        {"fading", 250, 50, {}, 16},
        {"fade over", {}, 120, {}, {}},
        {"animating", {}, {}, 100, 16},
        {"animation over", {}, {}, 280, {}},
        {"tooltip due sooner than the next tick", 240, {}, 100, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorUiState app;
        const MonotonicInstant now = t0 + milliseconds(1000);
        if (c.hover_ms) {
            app.tooltip_hover = TooltipItem{make_action(ActionKind::Close), {0, 0, 10, 10}};
            app.tooltip_hover_since = now - milliseconds(*c.hover_ms);
        }
        if (c.fade_ms) app.tooltip_fade = TooltipFade{now - milliseconds(*c.fade_ms), {}, 1.0f};
        if (c.animation_ms)
            app.animations.push_back(
                {AnimationKind::Highlighted, make_action(ActionKind::Close), now - milliseconds(*c.animation_ms)});
        const std::optional<milliseconds> delay = interface_wake_delay(app, now);
        ASSERT_EQ(delay.has_value(), c.delay.has_value());
        if (delay) {
            EXPECT_EQ(delay->count(), *c.delay);
        }
    }
}

}  // namespace
}  // namespace qv
