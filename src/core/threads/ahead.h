#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/error.h"

namespace qv {

// Work begun early on a thread of its own and taken once by the one who needs its result:
// the single way this program starts something ahead. Where no thread can start, the work
// runs on the taker's thread when it is taken, so the result never depends on whether a
// thread was available. The work gives a Result<T> (or a T, or nothing when T is void); an
// exception it lets out becomes that Result's error. Waiting is joining the thread only:
// the executable and the program's library may each hold a copy of this code, and a join
// works across the two where an atomic's wait does not.
template <class T>
class Ahead {
public:
    // Nothing started: taking it gives an error.
    Ahead() = default;

    // Starts `work` on a thread of its own, or keeps it for take() when no thread starts.
    template <class Work>
    requires std::is_invocable_v < std::decay_t<Work>
    & > explicit Ahead(Work&& work) : state_(std::make_unique<State>()) {
        state_->work = wrap(std::forward<Work>(work));
        try {
            state_->thread = std::thread([state = state_.get()] {
                state->result.emplace(run(state->work));
                state->work = nullptr;
                state->done.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            // Taken on the caller's thread instead.
        }
    }

    // Work that runs only when taken, on the taker's thread: for a caller that decides at run
    // time that nothing should start early.
    template <class Work>
    requires std::is_invocable_v < std::decay_t<Work>
    & > static Ahead deferred(Work&& work) {
        Ahead ahead;
        ahead.deferred_ = wrap(std::forward<Work>(work));
        return ahead;
    }

    Ahead(Ahead&&) noexcept = default;
    Ahead& operator=(Ahead&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
            deferred_ = std::move(other.deferred_);
        }
        return *this;
    }
    ~Ahead() { finish(); }

    // Whether there is work left to take.
    bool pending() const { return state_ != nullptr || deferred_ != nullptr; }

    // Whether the work is still running on its thread, so that take() would wait for it.
    bool running() const {
        return state_ && state_->thread.joinable() && !state_->done.load(std::memory_order_acquire);
    }

    // Waits for the work's result, running it here when no thread took it. Once only: a
    // second take, or one of an Ahead that never held work, gives an error.
    Result<T> take() {
        if (deferred_) return run(std::exchange(deferred_, nullptr));
        if (!state_) return fail("the work begun ahead was already taken");
        std::unique_ptr<State> state = std::move(state_);
        if (state->thread.joinable()) {
            state->thread.join();
            return std::move(*state->result);
        }
        return run(state->work);
    }

private:
    // The work as one type whatever it gives: T, Result<T> or, for Ahead<void>, nothing.
    using Callable = std::move_only_function<Result<T>()>;

    template <class Work>
    static Callable wrap(Work&& work) {
        return [work = std::forward<Work>(work)]() mutable -> Result<T> {
            if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<Work>&>>) {
                work();
                return {};
            } else {
                return work();
            }
        };
    }

    struct State {
        Callable work;
        std::optional<Result<T>> result;
        std::atomic<bool> done{false};
        std::thread thread;
    };

    static Result<T> run(Callable& work) {
        try {
            return work();
        } catch (const std::bad_alloc&) {
            return fail("out of memory");
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    static Result<T> run(Callable&& work) { return run(work); }

    void finish() {
        if (state_ && state_->thread.joinable()) state_->thread.join();
        state_.reset();
        deferred_ = nullptr;
    }

    std::unique_ptr<State> state_;
    Callable deferred_;
};

}  // namespace qv
