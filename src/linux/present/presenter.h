#pragma once

// Presenters copy finished frames into a window: MIT-SHM images (or plain PutImage when
// shared memory is unavailable) on X11, wl_shm buffers on Wayland. Sizes and damage are
// in physical pixels; the display server never scales what is presented.

#include <memory>

#include "core/error.h"
#include "linux/present/frame_memory_ahead.h"
#include "linux/shell/shell.h"
#include "raster/present/presenter.h"

namespace qv {

// The presenter of a window of `loop`; the window must outlive it.
Result<std::unique_ptr<Presenter>> create_presenter(shell::EventLoop& loop, shell::Window& window);

// Lets the presenter take its first buffer from `memory` when the sizes agree.
void use_memory_ahead(Presenter& presenter, FrameMemoryAhead memory);

}  // namespace qv
