#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/threads/ahead.h"
#include "linux/shell/shell.h"

namespace qv::shell {

// The editor's event loop, connected on a thread of its own while the screenshot portal
// works: the connection and the compositor's first answers cost the editor nothing then,
// and a compositor busy with the screenshot can take a long time to give them. Nothing
// is shown on the connection before the loop is taken, so the screenshot cannot see it.
// Once connected, `connected` is told the monitors on the connecting thread, before the
// loop is taken.
Ahead<std::unique_ptr<EventLoop>> connect_event_loop_ahead(
    std::function<void(const std::vector<Monitor>&)> connected = {});

}  // namespace qv::shell
