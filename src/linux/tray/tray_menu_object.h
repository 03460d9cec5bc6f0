#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sdbus-c++/IConnection.h>
#include <sdbus-c++/IObject.h>

#include "linux/tray/dbusmenu_model.h"
#include "linux/tray/tray_service.h"
#include "linux/tray/tray_state.h"

namespace qv {

// The item's menu as a com.canonical.dbusmenu object at "/MenuBar", built from the
// program's menu callback.
class TrayMenuObject {
public:
    // Exports the menu. `state` and `callbacks` outlive it; `touched` runs after every
    // click, which may change what the tray shows.
    TrayMenuObject(sdbus::IConnection& connection, TrayState& state, const TrayCallbacks& callbacks,
                   std::function<void()> touched);

    // Builds the menu again and tells the host what changed.
    void publish();

private:
    std::vector<MenuEntry> build() const;
    // The outcome of one "clicked" event: empty on success, else the error text.
    std::optional<std::string> click(std::int32_t id);

    TrayState& state_;
    const TrayCallbacks& callbacks_;
    std::function<void()> touched_;
    DbusMenu menu_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace qv
