#pragma once

#include "linux/present/presenter.h"
#include "linux/shell/x11/x11_loop.h"

namespace qv {

enum class X11Transport : std::uint8_t { SharedMemory, PutImage };

Result<std::unique_ptr<Presenter>> create_x11_presenter(shell::X11Window& window, PresenterMemory memory = {});

// How a presenter of this window sends its frames (before its first frame: how it means
// to); for diagnostics and tests.
X11Transport x11_transport(const Presenter& presenter);

}  // namespace qv
