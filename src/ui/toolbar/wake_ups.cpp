/*
 * Works out how long the event loop may sleep before the toolbar redraws on its own, from the
 * tooltip fade, the tooltip rest and the toolbar animations.
 */
#include "ui/toolbar/wake_ups.h"

#include <algorithm>

#include "ui/editor/editor_ui_state.h"
#include "ui/toolbar/animations.h"

namespace qv {

namespace {

constexpr std::chrono::milliseconds frame_tick{16};

// Whole milliseconds since `start`; a clock that reads earlier counts as no time at all.
std::chrono::milliseconds elapsed(MonotonicInstant start, MonotonicInstant now) {
    if (now < start) return std::chrono::milliseconds{0};
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

}  // namespace

std::optional<std::chrono::milliseconds> interface_wake_delay(const EditorUiState& app, MonotonicInstant now) {
    std::optional<std::chrono::milliseconds> timer;
    // A running fade outranks the rest timer. 100 ms into the rest, the wait is 150 ms.
    if (app.tooltip_fade && elapsed(app.tooltip_fade->start, now) < tooltip_fade_time)
        timer = frame_tick;
    else if (app.tooltip_hover_since && elapsed(*app.tooltip_hover_since, now) < tooltip_delay)
        timer = tooltip_delay - elapsed(*app.tooltip_hover_since, now);

    const bool animating = std::any_of(app.animations.begin(), app.animations.end(), [&](const Animation& a) {
        return double(elapsed(a.start, now).count()) < animation_duration_ms(a.kind);
    });
    // Any running animation caps the wait at one 16 ms frame.
    if (animating) return timer ? std::min(*timer, frame_tick) : frame_tick;
    return timer;
}

}  // namespace qv
