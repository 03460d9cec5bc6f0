/*
 * Runs create_event_loop inside an Ahead and, when it succeeded and a callback was given, reports
 * the loop's monitors before returning it.
 */
#include "linux/shell/event_loop_ahead.h"

#include <utility>

namespace qv::shell {

Ahead<std::unique_ptr<EventLoop>> connect_event_loop_ahead(std::function<void(const std::vector<Monitor>&)> connected) {
    return Ahead<std::unique_ptr<EventLoop>>([connected = std::move(connected)] {
        Result<std::unique_ptr<EventLoop>> loop = create_event_loop();
        if (connected && loop) connected((*loop)->monitors());
        return loop;
    });
}

}  // namespace qv::shell
