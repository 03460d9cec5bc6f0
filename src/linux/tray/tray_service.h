#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "linux/tray/tray_menu.h"
#include "linux/tray/tray_state.h"

namespace qv {

// What the program tells the tray service. Each runs on the service's thread, the only
// one that touches the TrayState; an empty callback leaves the service's default.
struct TrayCallbacks {
    std::function<std::string()> id;
    std::function<std::string()> title;
    std::function<std::vector<IconPixmap>(const TrayState&)> icon_pixmap;
    std::function<void(TrayState&, std::int32_t, std::int32_t)> activate;
    std::function<std::vector<MenuEntry>(const TrayState&)> menu;
};

struct TrayServiceOptions {
    // How long the start waits for a StatusNotifierWatcher and a host to appear, as at
    // login when the panel comes up after the programs it shows.
    std::chrono::milliseconds startup_wait{5000};
};

// The StatusNotifierItem ("/StatusNotifierItem") and its com.canonical.dbusmenu menu
// ("/MenuBar") on the session bus, served from a thread of their own: every bus call of
// the service happens on that thread. The item registers with the desktop's watcher and
// registers again whenever the watcher's name gets a new owner.
class TrayService {
public:
    // Returns once the item is registered with a watcher that has a host, or with the
    // reason it is not: no session bus, no watcher, a refused registration, no host.
    static Result<std::unique_ptr<TrayService>> start(TrayState state, TrayCallbacks callbacks,
                                                      TrayServiceOptions options = {});
    ~TrayService();
    TrayService(const TrayService&) = delete;
    TrayService& operator=(const TrayService&) = delete;

    // Runs `change` on the TrayState on the service's thread, then republishes the item
    // and the menu; waits until both are done. False when the service has ended (the bus
    // went away): `change` did not run.
    bool update(const std::function<void(TrayState&)>& change);

    // Why the service ended on its own (the bus connection broke); nothing while it runs
    // or once it was shut down.
    std::optional<Error> failure() const;

    // Takes the item and the menu off the bus and ends the thread. Idempotent.
    void shutdown();

    struct Shared;

private:
    TrayService() = default;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace qv
