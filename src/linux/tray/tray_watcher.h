#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <sdbus-c++/IConnection.h>
#include <sdbus-c++/Types.h>

#include "core/error.h"

namespace qv {

// How soon a watcher that owns its name but did not answer is asked again.
inline constexpr std::chrono::milliseconds watcher_retry_interval{200};

// The item's registration with the desktop's StatusNotifierWatcher, renewed whenever the
// watcher's name gets a new owner (a panel that restarted). Every call comes from the
// thread that serves the connection; the signals it listens to are dispatched there too.
class WatcherRegistration {
public:
    WatcherRegistration(sdbus::IConnection& connection, std::string item_name);

    // Whether the watcher's name has an owner; the bus is asked again only after its
    // signal said the owner changed.
    bool watcher_present();
    // Whether a host has registered with the watcher; asked again after the watcher said so.
    bool host_present();
    Status register_item();

    // Serving: once the watcher's name got a new owner, registers again, retrying for a
    // while, since a new watcher may own its name a moment before it answers. The wait in
    // milliseconds after which to come back (negative: none needed).
    int keep_registered();
    // Registering has just been done: a name change seen before it needs no renewal.
    void registered() { register_again_ = false; }

private:
    bool name_has_owner(const std::string& name);

    sdbus::IConnection& connection_;
    std::string item_name_;
    sdbus::Slot name_watch_;
    sdbus::Slot host_watch_;
    bool check_watcher_ = true, watcher_present_ = false;
    bool check_host_ = true, host_present_ = false;
    bool register_again_ = false;
    std::optional<std::chrono::steady_clock::time_point> retry_until_;
    std::chrono::steady_clock::time_point next_retry_;
};

}  // namespace qv
