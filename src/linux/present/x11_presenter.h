#pragma once

#include "linux/present/frame_memory_ahead.h"
#include "linux/present/presenter.h"
#include "linux/shell/x11/x11_loop.h"

namespace qv {

enum class X11Transport : std::uint8_t { SharedMemory, PutImage };

Result<std::unique_ptr<Presenter>> create_x11_presenter(shell::X11Window& window);

// How a presenter of this window sends its frames (before its first frame: how it means
// to); for diagnostics and tests.
X11Transport x11_transport(const Presenter& presenter);

// Lets an X11 presenter take its shared buffer from `memory`; other presenters ignore it.
void x11_use_memory_ahead(Presenter& presenter, FrameMemoryAhead memory);

}  // namespace qv
