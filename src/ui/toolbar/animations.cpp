/*
 * Drives the toolbar's button animations by comparing each update with the previous one.
 * update_toolbar_animations lays out the toolbar and records three things: the highlighted
 * buttons, the swatch holding the current colour, and the swatch under the pointer. It swaps that
 * record into the app's animation memory and calls restart_animation for each difference.
 * Animations are keyed by class and button, so a new one replaces the old one of the same class on
 * that button. animation_progress reads them back for drawing, and toolbar_color_state supplies
 * the pointer, tool and colours the toolbar shows.
 */
#include "ui/toolbar/animations.h"

#include <algorithm>
#include <span>
#include <variant>
#include <vector>

#include "ui/editor/editor_ui_state.h"
#include "ui/toolbar/shortcuts.h"
#include "ui/toolbar/toolbar_layout.h"

namespace qv {

namespace {

// If the clock appears to run backwards, elapsed time is zero, so progress never goes negative.
double elapsed_ms(MonotonicInstant start, MonotonicInstant now) {
    if (now < start) return 0.0;
    return std::chrono::duration<double, std::milli>(now - start).count();
}

// Membership is by button rather than by exact action, so a colour button matches whatever its
// other payload bytes hold.
bool contains(const std::vector<Action>& set, const Action& a) {
    return std::any_of(set.begin(), set.end(), [&](const Action& b) { return same_button(a, b); });
}

// Two absent values are the same; an absent value and a present one are not.
bool same(const std::optional<Action>& a, const std::optional<Action>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same_button(*a, *b);
}

}  // namespace

// The colours come from the first of three sources: the open text box, then the first selected
// boxed text in object order, then the current colour with the last ink. An unset ink falls back
// to the contrast colour of its box colour.
ToolbarColorState toolbar_color_state(const EditorUiState& app, Rgb color, const InkState& ink) {
    ToolbarColorState out;
    out.pointer = pointer_point(app);
    out.current_color = color;
    out.tool = app.state.tool;
    out.eyedropper = app.eyedropper;
    if (ink.box_open) {
        out.box_color = color;
        out.text_color = ink.ink.value_or(contrast_text_color(color));
        return out;
    }
    const IdSet selected = selected_set(app.state);
    // With nothing selected, the loop runs over an empty span.
    for (const SceneObject& o : app.state.selected_ids.empty() ? std::span<const SceneObject>() : app.state.objects) {
        if (!selected.contains(o.id)) continue;
        const auto* text = std::get_if<Text>(&o.kind);
        if (!text || !text->label) continue;
        out.box_color = o.color;
        out.text_color = text->ink.value_or(contrast_text_color(o.color));
        return out;
    }
    out.box_color = color;
    out.text_color = app.last_ink.value_or(contrast_text_color(color));
    return out;
}

double animation_duration_ms(AnimationKind kind) {
    switch (kind) {
        case AnimationKind::Highlighted:
            return 280;
        case AnimationKind::Unhighlighted:
            return 140;
        case AnimationKind::BecameCurrent:
        case AnimationKind::LeftCurrent:
            return 300;
        case AnimationKind::HoverIn:
        case AnimationKind::HoverOut:
            return 120;
    }
    return 0;
}

// Kinds that replace each other on one button share a class. Leaving current and hovering are in
// separate classes, so they can run alongside a highlight change on the same button.
int animation_class(AnimationKind kind) {
    switch (kind) {
        case AnimationKind::Highlighted:
        case AnimationKind::Unhighlighted:
        case AnimationKind::BecameCurrent:
            return 0;
        case AnimationKind::LeftCurrent:
            return 1;
        case AnimationKind::HoverIn:
        case AnimationKind::HoverOut:
            return 2;
    }
    return 0;
}

void update_toolbar_animations(EditorUiState& app, Rgb color, const InkState& ink, MonotonicInstant now) {
    // Without a shown toolbar nothing is recorded, and the stored memory stays as it was.
    if (!app.region || app.selecting_region) return;
    const ToolbarColorState shown = toolbar_color_state(app, color, ink);
    const std::vector<ToolbarItem> items = layout_toolbar(app);

    // Finished animations are dropped before any restart below adds new ones.
    std::erase_if(app.animations,
                  [&](const Animation& a) { return !(elapsed_ms(a.start, now) < animation_duration_ms(a.kind)); });

    AnimationMemory seen;
    // A button counts as highlighted if make_button marked it active, if it selects the current
    // tool, or if it is the eyedropper while that mode is on.
    for (const ToolbarItem& item : items) {
        const Action& a = item.action;
        if (item.active || (a.kind == ActionKind::SelectTool && action_tool(a) == shown.tool) ||
            (shown.eyedropper && a.kind == ActionKind::Eyedropper))
            seen.highlighted.push_back(a);
    }
    // A preset colour is current on its own SetColor swatch; any other colour is current on the
    // CustomColor button. Only the first match counts.
    const bool preset = is_preset_color(color);
    for (const ToolbarItem& item : items) {
        const Action& a = item.action;
        if (preset ? (a.kind == ActionKind::SetColor && action_color(a) == color) : a.kind == ActionKind::CustomColor) {
            seen.current_color = a;
            break;
        }
    }
    for (const ToolbarItem& item : items) {
        const Action& a = item.action;
        if (!item.enabled || (a.kind != ActionKind::SetColor && a.kind != ActionKind::CustomColor)) continue;
        if (!box_contains(item.square, shown.pointer)) continue;
        // The current swatch never gets a hover animation, so the hovered swatch is the first
        // other enabled colour button under the pointer.
        if (seen.current_color && same_button(a, *seen.current_color)) continue;
        seen.hovered_swatch = a;
        break;
    }

    // The new record is stored before comparing. On the first update there is no previous record,
    // so nothing starts.
    std::optional<AnimationMemory> previous = std::move(app.animation_memory);
    app.animation_memory = seen;
    if (!previous) return;

    // Highlights are compared as sets in both directions: gained ones start Highlighted and lost
    // ones start Unhighlighted.
    for (const Action& a : seen.highlighted)
        if (!contains(previous->highlighted, a)) restart_animation(app.animations, AnimationKind::Highlighted, a, now);
    for (const Action& a : previous->highlighted)
        if (!contains(seen.highlighted, a)) restart_animation(app.animations, AnimationKind::Unhighlighted, a, now);
    // A change of current swatch starts BecameCurrent on the new one and LeftCurrent on the old. A
    // change from or to none starts only one of them.
    if (!same(seen.current_color, previous->current_color)) {
        if (seen.current_color)
            restart_animation(app.animations, AnimationKind::BecameCurrent, *seen.current_color, now);
        if (previous->current_color)
            restart_animation(app.animations, AnimationKind::LeftCurrent, *previous->current_color, now);
    }
    if (!same(seen.hovered_swatch, previous->hovered_swatch)) {
        if (seen.hovered_swatch) restart_animation(app.animations, AnimationKind::HoverIn, *seen.hovered_swatch, now);
        if (previous->hovered_swatch)
            restart_animation(app.animations, AnimationKind::HoverOut, *previous->hovered_swatch, now);
    }
}

// Removes every animation of this class on this button before appending, so at most one per class
// and button remains.
void restart_animation(std::vector<Animation>& list, AnimationKind kind, const Action& target, MonotonicInstant start) {
    const int cls = animation_class(kind);
    std::erase_if(list,
                  [&](const Animation& a) { return animation_class(a.kind) == cls && same_button(a.target, target); });
    list.push_back({kind, target, start});
}

// Only the first matching entry is read. For example, 140 ms into a 280 ms Highlighted animation
// this returns Highlighted with 0.5; at 280 ms or later it returns nothing.
std::optional<std::pair<AnimationKind, double>> animation_progress(const std::vector<Animation>& list, int cls,
                                                                   const Action& target, MonotonicInstant now) {
    for (const Animation& a : list) {
        if (animation_class(a.kind) != cls || !same_button(a.target, target)) continue;
        const double progress = std::min(elapsed_ms(a.start, now) / animation_duration_ms(a.kind), 1.0);
        if (progress < 1.0) return std::pair{a.kind, progress};
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qv
