#pragma once

#include "core/error.h"

namespace qv {

// Linux input event code of the Task mouse button, which labwc can bind to an action.
inline constexpr unsigned task_button_code = 0x117;

// Presses and releases the Task button once through a virtual pointer on a Wayland
// connection of its own. `settle` gives a compositor that has just reloaded its
// configuration two more round trips before the press.
Status press_task_button(bool settle);

}  // namespace qv
