#include "linux/shell/event_loop_ahead.h"

#include <new>
#include <system_error>

namespace qv::shell {

struct EventLoopAhead::Work {
    std::optional<Result<std::unique_ptr<EventLoop>>> made;
    std::thread thread;

    ~Work() {
        if (thread.joinable()) thread.join();
    }
};

EventLoopAhead::EventLoopAhead() = default;
EventLoopAhead::EventLoopAhead(EventLoopAhead&&) noexcept = default;
EventLoopAhead& EventLoopAhead::operator=(EventLoopAhead&&) noexcept = default;
EventLoopAhead::~EventLoopAhead() = default;

void EventLoopAhead::start(std::function<void(const std::vector<Monitor>&)> connected) {
    if (work_) return;
    try {
        auto work = std::make_unique<Work>();
        Work& w = *work;
        // The thread writes only `made`, and is joined before anyone reads it.
        w.thread = std::thread([&w, connected = std::move(connected)] {
            try {
                w.made.emplace(create_event_loop());
                if (connected && *w.made) connected((**w.made)->monitors());
            } catch (const std::bad_alloc&) {
                // Left to take(), which tries again on the caller's thread.
            }
        });
        work_ = std::move(work);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
}

Result<std::unique_ptr<EventLoop>> EventLoopAhead::take() {
    if (work_) {
        if (work_->thread.joinable()) work_->thread.join();
        std::optional<Result<std::unique_ptr<EventLoop>>> made = std::move(work_->made);
        work_.reset();
        if (made) return std::move(*made);
    }
    return create_event_loop();
}

}  // namespace qv::shell
