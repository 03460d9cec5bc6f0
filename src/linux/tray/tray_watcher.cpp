/*
 * Tracks whether the desktop's StatusNotifierWatcher and a host are on the session bus, and
 * registers the item with the watcher. The constructor's signal handlers only set flags;
 * watcher_present and host_present read those flags and query the bus lazily, only after a signal
 * asked for it. keep_registered, called on each serving pass, turns a new watcher owner into a
 * bounded series of registration attempts. Everything runs on the thread that serves the
 * connection, so the flags are used without locking.
 */
#include "linux/tray/tray_watcher.h"

#include <sdbus-c++/sdbus-c++.h>

namespace qv {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* bus_driver = "org.freedesktop.DBus";
// Bounds each method call, so a watcher that never answers cannot hold the service thread
// indefinitely.
constexpr auto call_timeout = std::chrono::seconds(5);
// How long keep_registered keeps retrying after the watcher's name got a new owner.
constexpr auto registration_retry_span = std::chrono::seconds(10);

}  // namespace

WatcherRegistration::WatcherRegistration(sdbus::IConnection& connection, std::string item_name)
    : connection_(connection), item_name_(std::move(item_name)) {
    // Only the bus itself can speak for name ownership: a peer's forged signal is ignored.
    name_watch_ =
        connection_.addMatch(std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                         "member='NameOwnerChanged',arg0='") +
                                 watcher_name + "'",
                             [this](sdbus::Message& message) {
                                 // A malformed signal is swallowed so that nothing is thrown out
                                 // of the connection's dispatch.
                                 try {
                                     if (message.getSender() != bus_driver) return;
                                     std::string name, old_owner, new_owner;
                                     message >> name >> old_owner >> new_owner;
                                     if (name != watcher_name) return;
                                     // An empty new owner means the watcher left. Any new owner
                                     // asks for a fresh registration, and check_watcher_ makes the
                                     // next watcher_present ask the bus anyway.
                                     watcher_present_ = !new_owner.empty();
                                     if (!new_owner.empty()) register_again_ = true;
                                     check_watcher_ = true;
                                 } catch (...) {
                                 }
                             });
    // The signal only prompts a fresh question to the watcher itself.
    host_watch_ = connection_.addMatch(
        std::string("type='signal',interface='") + watcher_name + "',member='StatusNotifierHostRegistered'",
        [this](sdbus::Message&) { check_host_ = true; });
}

// Errors from this call are not caught here; they reach watcher_present's caller.
bool WatcherRegistration::name_has_owner(const std::string& name) {
    auto driver = sdbus::createProxy(connection_, bus_driver, "/org/freedesktop/DBus");
    bool owned = false;
    driver->callMethod("NameHasOwner")
        .onInterface(bus_driver)
        .withTimeout(call_timeout)
        .withArguments(name)
        .storeResultsTo(owned);
    return owned;
}

bool WatcherRegistration::watcher_present() {
    if (check_watcher_) {
        check_watcher_ = false;
        watcher_present_ = name_has_owner(watcher_name);
    }
    return watcher_present_;
}

bool WatcherRegistration::host_present() {
    if (!check_host_) return host_present_;
    check_host_ = false;
    try {
        auto watcher = sdbus::createProxy(connection_, watcher_name, watcher_path);
        sdbus::Variant value = watcher->getProperty("IsStatusNotifierHostRegistered").onInterface(watcher_name);
        // A value that is not a bool counts as no host, as does any error from the query.
        host_present_ = value.containsValueOfType<bool>() && value.get<bool>();
    } catch (const sdbus::Error&) {
        host_present_ = false;
    }
    return host_present_;
}

Status WatcherRegistration::register_item() {
    try {
        auto watcher = sdbus::createProxy(connection_, watcher_name, watcher_path);
        watcher->callMethod("RegisterStatusNotifierItem")
            .onInterface(watcher_name)
            .withTimeout(call_timeout)
            .withArguments(item_name_);
    } catch (const sdbus::Error& error) {
        return fail("cannot register the tray icon with the StatusNotifierWatcher: " + error.getMessage());
    }
    return {};
}

// E.g. a new owner at t0 sets the span to t0+10 s and the first attempt to t0, so it tries at
// once. A refusal schedules the next attempt 200 ms later and returns 200. Success, or an attempt
// after the span, clears the span and returns -1; between attempts 200 is returned.
int WatcherRegistration::keep_registered() {
    const auto now = std::chrono::steady_clock::now();
    if (register_again_) {
        register_again_ = false;
        retry_until_ = now + registration_retry_span;
        next_retry_ = now;
    }
    if (!retry_until_) return -1;
    // One that never answers is left to its next owner.
    if (now >= next_retry_) {
        if (register_item() || now >= *retry_until_) {
            retry_until_.reset();
            return -1;
        }
        next_retry_ = now + watcher_retry_interval;
    }
    return static_cast<int>(watcher_retry_interval.count());
}

}  // namespace qv
