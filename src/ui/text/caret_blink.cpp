/*
 * Works out which field shows the caret and steps that caret's blink cycle for a frame.
 * caret_owner prefers the open text box over the active dimension field and packs the owner,
 * caret, anchor and text length into a key. advance_caret_blink restarts the cycle whenever that
 * key changes, then reports whether the caret is visible and when it next changes.
 */
#include "ui/text/caret_blink.h"

#include "ui/editor/editor_ui_state.h"

namespace qv {

std::optional<CaretKey> caret_owner(const EditorUiState& app) {
    if (app.text_editor) {
        const TextField& f = *app.text_editor;
        return CaretKey{2, f.caret, f.anchor, f.text.size()};
    }
    if (app.dimension_fields) {
        const std::size_t active = app.dimension_fields->active == 0 ? 0 : 1;
        const TextField& f = app.dimension_fields->fields[active].field;
        return CaretKey{std::uint8_t(active), f.caret, f.anchor, f.text.size()};
    }
    return std::nullopt;
}

CaretPhase advance_caret_blink(CaretBlink& blink, const std::optional<CaretKey>& key, MonotonicInstant now) {
    if (!key) {
        blink.key.reset();
        return {};
    }
    if (blink.key != key) {
        blink.key = key;
        blink.start = now;
    }
    if (!blink.period || blink.period->count() <= 0) return {true, std::nullopt};
    const auto elapsed = now - blink.start;
    // A clock that went backwards counts as the start of the cycle.
    const auto n = elapsed.count() < 0 ? 0 : elapsed / *blink.period;
    // With the 530 ms period and 1200 ms since the start, n is 2: the caret shows, and the next
    // change falls at start + 1590 ms.
    return {n % 2 == 0, blink.start + (n + 1) * *blink.period};
}

}  // namespace qv
