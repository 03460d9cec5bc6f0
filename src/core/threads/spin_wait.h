#pragma once

#include <chrono>
#include <thread>

namespace qv {

// Watches `done` for up to `limit` before the caller goes to sleep on its own condition:
// on these machines a thread put to sleep can take longer to run again than the wait it
// slept through. Between looks the processor goes to any other thread with work, so on a
// machine with more threads than processors the wait costs them nothing. Whether `done`
// held.
template <class Condition>
bool spin_until(Condition done, std::chrono::nanoseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
}

}  // namespace qv
