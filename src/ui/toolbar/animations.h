#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/document/scene_object.h"
#include "core/editor/tool.h"
#include "core/geometry/point.h"
#include "ui/toolbar/animation.h"

namespace qv {

struct EditorUiState;

// The ink the editor window passes: whether a text box is open and, when it is, its ink
// (absent: automatic).
struct InkState {
    bool box_open = false;
    std::optional<Rgb> ink;
};

// The colours the toolbar shows.
struct ToolbarColorState {
    Point pointer;
    Rgb box_color;
    Rgb text_color;
    Rgb current_color;
    Tool tool = Tool::Arrow;
    bool eyedropper = false;
};

ToolbarColorState toolbar_color_state(const EditorUiState& app, Rgb color, const InkState& ink);

// The duration of an animation kind in milliseconds, and its class: a button has at most
// one animation of each class.
double animation_duration_ms(AnimationKind kind);
int animation_class(AnimationKind kind);

// Compares the toolbar with what the previous update saw and starts animations for what
// changed; drops finished ones. The first update only records.
void update_toolbar_animations(EditorUiState& app, Rgb color, const InkState& ink, MonotonicInstant now);

// Replaces the animation of the same class and button, keeping the others in order.
void restart_animation(std::vector<Animation>& list, AnimationKind kind, const Action& target, MonotonicInstant start);

// The running animation of that class and button: its kind and progress in [0, 1).
std::optional<std::pair<AnimationKind, double>> animation_progress(const std::vector<Animation>& list, int cls,
                                                                   const Action& target, MonotonicInstant now);

}  // namespace qv
