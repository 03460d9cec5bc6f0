#include "linux/shell/wayland/wayland_loop.h"
namespace qv::shell {
Result<std::unique_ptr<EventLoop>> create_wayland_event_loop() { return fail("not yet"); }
}
