#pragma once

// Presenters copy finished frames into a window: MIT-SHM images (or plain PutImage when
// shared memory is unavailable) on X11, wl_shm buffers on Wayland. Sizes and damage are
// in physical pixels; the display server never scales what is presented.

#include <memory>

#include "core/error.h"
#include "linux/present/frame_memory.h"
#include "linux/shell/shell.h"
#include "raster/present/presenter.h"

namespace qv {

// The presenter of a window of `loop`; the window must outlive it. Its first buffer is made
// of `memory` when that fits it (on X11 the same size, on Wayland at least as large: a
// frame cut to one monitor uses its start).
Result<std::unique_ptr<Presenter>> create_presenter(shell::EventLoop& loop, shell::Window& window,
                                                    PresenterMemory memory = {});

}  // namespace qv
