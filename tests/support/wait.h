#pragma once

#include <chrono>
#include <thread>

namespace qv::test {

// Asks `ready` again and again until it holds or `limit` has passed, and says whether it
// held. Tests wait for the state they observe this way, never for a fixed time: a busy
// machine only makes them slower, not wrong.
template <class Ready>
bool wait_for(Ready&& ready, std::chrono::milliseconds limit = std::chrono::seconds(20),
              std::chrono::microseconds interval = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace qv::test
