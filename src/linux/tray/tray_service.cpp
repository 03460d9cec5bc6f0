/*
 * Runs the tray's D-Bus item and menu on a thread of their own and lets other threads hand that
 * thread work. TrayService::start launches the thread. There TrayServer connects to the session
 * bus, exports both objects, registers with the watcher and waits for a host, then reports the
 * outcome through a promise that start blocks on. After that, other threads reach the server only
 * through Shared: update queues a task and signals the wake event, and shutdown sets stop and
 * signals it. The server's loop dispatches bus requests, renews the registration, runs queued
 * tasks and polls the bus and wake descriptors together. When the loop ends, end() marks Shared as
 * ended, answers leftover tasks with false and tears the bus objects down.
 */
#include "linux/tray/tray_service.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>

#include <sdbus-c++/sdbus-c++.h>

#include "linux/resident/wake_event.h"
#include "linux/tray/tray_item_object.h"
#include "linux/tray/tray_menu_object.h"
#include "linux/tray/tray_watcher.h"

namespace qv {

// Held by both TrayService and the thread's lambda through shared_ptr, so it lives as long as
// whichever of the two goes last.
struct TrayService::Shared {
    explicit Shared(WakeEvent event) : wake(std::move(event)) {}
    std::mutex mutex;  // guards the fields below
    // A queued change together with the promise its caller waits on: set to true after the change
    // and a republish, or to false when the server ended before running it.
    struct Task {
        std::function<void(TrayState&)> change;
        std::promise<bool> done;
    };
    std::deque<Task> tasks;
    bool stop = false;
    // Set by end() under the mutex; update checks it under the same lock, so no task is queued
    // after end() has taken the leftovers.
    bool ended = false;
    std::optional<Error> failure;  // why the service ended on its own
    WakeEvent wake;
};

namespace {

// Everything that lives on the service's thread, the TrayState included: no other thread
// touches it, changes come as tasks.
class TrayServer {
public:
    TrayServer(std::shared_ptr<TrayService::Shared> shared, TrayState state, TrayCallbacks callbacks)
        : shared_(std::move(shared)), state_(std::move(state)), callbacks_(std::move(callbacks)) {}

    // Connects, exports, registers and waits for a host; then serves until stopped or
    // until the bus goes away.
    void run(std::promise<Status>& started, std::chrono::milliseconds startup_wait) {
        Status status = start(startup_wait);
        const bool ok = status.has_value();
        // `started` is set before serving begins, so start() in the calling thread unblocks as
        // soon as registration succeeds or fails.
        started.set_value(std::move(status));
        Status served;
        if (ok) served = serve();
        // When start failed, its error went out through `started` and `served` keeps its default
        // success, so failure() stays empty; only an error from serve() is recorded.
        end(served ? std::nullopt : std::optional<Error>(std::move(served.error())));
    }

private:
    // Catches bus errors thrown past connect_and_register's own handlers, such as those from the
    // registration loop's queries and dispatching.
    Status start(std::chrono::milliseconds startup_wait) {
        try {
            return connect_and_register(startup_wait);
        } catch (const sdbus::Error& error) {
            return fail(lost_bus(error));
        }
    }

    static Error lost_bus(const sdbus::Error& error) {
        return Error::plain("the tray icon lost the D-Bus session bus: " + error.getMessage());
    }

    Status connect_and_register(std::chrono::milliseconds startup_wait) {
        try {
            connection_ = sdbus::createSessionBusConnection();
        } catch (const sdbus::Error& error) {
            return fail("cannot connect to the D-Bus session bus: " + error.getMessage());
        }
        try {
            // One name per process, e.g. process id 4242 gives
            // "org.kde.StatusNotifierItem-4242-1".
            bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
            connection_->requestName(bus_name_);
            // The item and menu only raise a flag; serve() republishes on its next pass, after the
            // dispatch that ran the click has returned.
            auto touched = [this] { refresh_needed_ = true; };
            item_.emplace(*connection_, *state_, callbacks_, touched);
            menu_.emplace(*connection_, *state_, callbacks_, touched);
            watcher_.emplace(*connection_, bus_name_);
        } catch (const sdbus::Error& error) {
            return fail("cannot export the tray icon on the session bus: " + error.getMessage());
        }

        const auto deadline = std::chrono::steady_clock::now() + startup_wait;
        // The reported reason until the watcher is seen; once it is present but refuses,
        // register_item's error replaces it.
        Status registered = fail("no StatusNotifierWatcher on the session bus (no notification area)");
        for (;;) {
            // A watcher that has just taken its name may not answer yet: ask again shortly.
            const bool present = watcher_->watcher_present();
            if (present) {
                registered = watcher_->register_item();
                if (registered) break;
            }
            // With the watcher present, come back after the retry interval or at the deadline,
            // whichever is sooner. Without it, wait for the deadline; bus traffic such as the
            // watcher's name change still ends the wait early. E.g. a 5000 ms wait with a watcher
            // that keeps refusing makes about 25 attempts at 200 ms spacing.
            const auto retry = std::chrono::steady_clock::now() + watcher_retry_interval;
            if (!wait_until(present ? std::min(retry, deadline) : deadline) ||
                std::chrono::steady_clock::now() >= deadline) {
                return registered;
            }
        }
        // host_present asks the watcher again only after its host signal, and wait_until returns
        // on bus activity, so each signal is followed by a fresh question.
        while (!watcher_->host_present()) {
            if (!wait_until(deadline))
                return fail("no StatusNotifierHost is registered (no notification area shows icons)");
        }
        // A watcher name change seen during startup is already covered by this registration, so
        // serve() does not register again straight away.
        watcher_->registered();
        return {};
    }

    // Returns when asked to stop; an error when the service cannot go on.
    Status serve() {
        try {
            for (;;) {
                // Drains every pending call and signal first, so the flags they set are current
                // when the steps below read them.
                while (connection_->processPendingRequest()) {
                }
                // Becomes the poll timeout: -1 when no re-registration is pending, else the retry
                // interval.
                const int timeout = watcher_->keep_registered();
                // Publishes changes made by clicks handled in the dispatch above.
                if (refresh_needed_) refresh();
                // A stop request returns success, so end() records no failure for a shutdown.
                if (!run_tasks()) return {};
                if (Status waited = wait(timeout); !waited) return waited;
            }
        } catch (const sdbus::Error& error) {
            return fail(lost_bus(error));
        } catch (const std::exception& error) {
            return fail(std::string("the tray icon failed: ") + error.what());
        }
    }

    void end(std::optional<Error> failure) {
        std::deque<TrayService::Shared::Task> left;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->ended = true;
            shared_->failure = std::move(failure);
            // Leftover tasks are taken under the same lock that sets `ended`, and answered false
            // outside it, so update callers blocked on their future wake up.
            left.swap(shared_->tasks);
        }
        for (auto& task : left) task.done.set_value(false);
        // The watcher, item and menu hold a reference to the connection, so they go before it; bus
        // errors are dropped here because the bus may already be gone.
        try {
            watcher_.reset();
            item_.reset();
            menu_.reset();
            if (connection_ && !bus_name_.empty()) connection_->releaseName(bus_name_);
        } catch (const sdbus::Error&) {
        }
        connection_.reset();
        // Dropping the state drops its command sender: the resident's loop sees the end.
        state_.reset();
    }

    // False when the service must stop.
    bool run_tasks() {
        // The queue is swapped out under the lock so changes run without holding it; tasks posted
        // meanwhile wait for the next pass.
        std::deque<TrayService::Shared::Task> tasks;
        bool stop;
        {
            std::lock_guard lock(shared_->mutex);
            tasks.swap(shared_->tasks);
            // Read in the same snapshot: tasks taken together with a stop request still run and
            // are answered true.
            stop = shared_->stop;
        }
        for (auto& task : tasks) {
            task.change(*state_);
            // Each task gets its own republish before its promise is set, so update returns only
            // once item and menu show the change.
            refresh();
            task.done.set_value(true);
        }
        return !stop;
    }

    // Waits for the bus or for posted work, at most `timeout_ms` (negative: no limit).
    Status wait(int timeout_ms) {
        const sdbus::IConnection::PollData data = connection_->getEventLoopPollData();
        int bus_timeout = data.getPollTimeout();
        // Takes the smaller of the bus's timeout and the caller's, a negative one meaning no
        // limit: bus 50, caller 200 gives 50; bus -1, caller 200 gives 200; bus 50, caller -1
        // gives 50.
        if (bus_timeout >= 0 && (timeout_ms < 0 || bus_timeout < timeout_ms)) timeout_ms = bus_timeout;
        pollfd fds[2] = {{data.fd, data.events, 0}, {shared_->wake.fd(), POLLIN, 0}};
        // An interrupted poll counts as an ordinary wakeup.
        if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return fail(Error::from_errno("the tray icon's wait"));
        // Drained so the next poll does not return at once for the same signal.
        if (fds[1].revents & POLLIN) shared_->wake.drain();
        return {};
    }

    // Serves the bus until `deadline`; false when it has passed or the service must stop.
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        while (connection_->processPendingRequest()) {
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->stop) return false;
        }
        // The extra millisecond keeps the truncated wait from ending just before the deadline.
        if (!wait(static_cast<int>(left.count()) + 1)) return false;
        // Requests that arrived during the poll are handled before the caller checks the watcher
        // and host state again.
        while (connection_->processPendingRequest()) {
        }
        return true;
    }

    // Tells the host what changed since it was last told.
    void refresh() {
        // Cleared first, so a flag raised during publishing leads to another refresh.
        refresh_needed_ = false;
        item_->publish();
        menu_->publish();
    }

    std::shared_ptr<TrayService::Shared> shared_;
    std::optional<TrayState> state_;
    TrayCallbacks callbacks_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::string bus_name_;
    std::optional<TrayItemObject> item_;
    std::optional<TrayMenuObject> menu_;
    std::optional<WatcherRegistration> watcher_;
    // Raised by the item's and menu's `touched` callback during dispatch.
    bool refresh_needed_ = false;
};

}  // namespace

Result<std::unique_ptr<TrayService>> TrayService::start(TrayState state, TrayCallbacks callbacks,
                                                        TrayServiceOptions options) {
    auto wake = WakeEvent::create();
    if (!wake) return fail(wake.error().context("cannot start the tray service"));
    auto shared = std::make_shared<Shared>(std::move(*wake));

    std::unique_ptr<TrayService> service(new TrayService);
    service->shared_ = shared;
    std::promise<Status> started;
    std::future<Status> result = started.get_future();
    try {
        // State and callbacks move into the thread; from here on only that thread touches them.
        service->thread_ = std::thread([shared, started = std::move(started), options, state = std::move(state),
                                        callbacks = std::move(callbacks)]() mutable {
            TrayServer server(shared, std::move(state), std::move(callbacks));
            server.run(started, options.startup_wait);
        });
    } catch (const std::system_error& error) {
        return fail(Error::system(error.code().value(), "cannot start the tray thread"));
    }
    // Blocks until the thread has registered or given up; on failure the thread has already run
    // end(), so the join finishes.
    Status status = result.get();
    if (!status) {
        service->thread_.join();
        return fail(status.error());
    }
    return service;
}

// Blocks until the service thread answers, so it must not be called from that thread, e.g. from a
// callback: the task would never run.
bool TrayService::update(const std::function<void(TrayState&)>& change) {
    std::future<bool> done;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->ended || shared_->stop) return false;
        Shared::Task task{change, {}};
        done = task.done.get_future();
        shared_->tasks.push_back(std::move(task));
    }
    // Signalled after the lock is released, so the woken thread can take the queue without waiting
    // on it.
    shared_->wake.signal();
    return done.get();
}

std::optional<Error> TrayService::failure() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->failure;
}

void TrayService::shutdown() {
    // After the first join the thread is no longer joinable, which makes later calls, including
    // the destructor's, return at once.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.signal();
    thread_.join();
}

TrayService::~TrayService() { shutdown(); }

}  // namespace qv
