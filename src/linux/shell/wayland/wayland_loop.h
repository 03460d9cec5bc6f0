#pragma once
#include "linux/shell/shell.h"
namespace qv::shell {
Result<std::unique_ptr<EventLoop>> create_wayland_event_loop();
}
