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
// exception it lets out becomes that Result's error. Waiting is joining the thread.
// What Ahead runs: anything callable as a value of its own kept on the thread.
template <class F>
concept AheadWork = std::is_invocable_v<std::add_lvalue_reference_t<std::decay_t<F>>>;

template <class T>
class Ahead {
public:
    // Nothing started: taking it gives an error.
    Ahead() = default;

    // Starts `work` on a thread of its own, or keeps it for take() when no thread starts.
    template <AheadWork Work>
    explicit Ahead(Work&& work) : state_(std::make_shared<State>()) {
        state_->work = wrap(std::forward<Work>(work));
        try {
            // The thread holds a share of the state, so that work let go of by abandon() has
            // somewhere to leave its result.
            state_->thread = std::thread([state = state_] {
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
    template <AheadWork Work>
    static Ahead deferred(Work&& work) {
        Ahead ahead;
        ahead.deferred_ = wrap(std::forward<Work>(work));
        return ahead;
    }

    // A moved-from Ahead holds no work.
    Ahead(Ahead&& other) noexcept
        : state_(std::move(other.state_)), deferred_(std::exchange(other.deferred_, nullptr)) {}
    Ahead& operator=(Ahead&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
            deferred_ = std::exchange(other.deferred_, nullptr);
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

    // Lets the work run on without anyone waiting for it, for a process that ends before it
    // needs the result: the result is dropped when the work finishes, or with the process.
    void abandon() {
        if (state_ && state_->thread.joinable()) state_->thread.detach();
        state_.reset();
        deferred_ = nullptr;
    }

    // Waits for the work's result, running it here when no thread took it. Once only: a
    // second take, or one of an Ahead that never held work, gives an error.
    Result<T> take() {
        if (deferred_) return run(std::exchange(deferred_, nullptr));
        if (!state_) return fail("the work begun ahead was already taken");
        std::shared_ptr<State> state = std::move(state_);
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

    std::shared_ptr<State> state_;
    Callable deferred_;
};

}  // namespace qv
