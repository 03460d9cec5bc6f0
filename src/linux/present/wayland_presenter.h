/*
 * Declares the Wayland presenter factory; the prepared first buffer is optional.
 */
#pragma once

#include "linux/present/presenter.h"

namespace qv {

Result<std::unique_ptr<Presenter>> create_wayland_presenter(shell::Window& window,
                                                            Ahead<SharedFrameMemory> first_buffer = {});

}  // namespace qv
