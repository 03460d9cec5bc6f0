#pragma once

#include <cstdint>
#include <optional>

#include "linux/shell/shell.h"

namespace qv::shell {

// What an X11 pointer button means: buttons 4 to 7 are wheel notches (whose releases mean
// nothing, so none), the others buttons. The rest of the translation is the loop's own
// (X11Loop::handle, in x11_events.cpp).
std::optional<WindowEvent> x11_button_event(std::uint8_t button, bool pressed);

}  // namespace qv::shell
