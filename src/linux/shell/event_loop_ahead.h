#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/error.h"
#include "linux/shell/shell.h"

namespace qv::shell {

// The editor's event loop, connected on a thread of its own while the screenshot portal
// works: the connection and the compositor's first answers cost the editor nothing then,
// and a compositor busy with the screenshot can take a long time to give them. Nothing
// is shown on the connection before the loop is taken, so the screenshot cannot see it.
class EventLoopAhead {
public:
    EventLoopAhead();
    EventLoopAhead(EventLoopAhead&&) noexcept;
    EventLoopAhead& operator=(EventLoopAhead&&) noexcept;
    ~EventLoopAhead();

    // Starts connecting. Only the first call counts; where a thread cannot start, the loop
    // is made when it is taken. Once connected, `connected` is told the monitors on the
    // connecting thread, before take() returns.
    void start(std::function<void(const std::vector<Monitor>&)> connected = {});
    // Waits for the loop started ahead, or makes one now when none was.
    Result<std::unique_ptr<EventLoop>> take();

private:
    struct Work;
    std::unique_ptr<Work> work_;
};

}  // namespace qv::shell
