#pragma once

#include "linux/present/presenter.h"

namespace qv {

Result<std::unique_ptr<Presenter>> create_wayland_presenter(shell::Window& window);

// Lets a Wayland presenter make its first buffer of the shared memory in `memory`, which it
// takes over; `memory` is left untouched for any other presenter.
void wayland_use_memory_ahead(Presenter& presenter, FrameMemoryAhead& memory);

}  // namespace qv
