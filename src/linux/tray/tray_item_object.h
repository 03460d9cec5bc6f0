#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/IConnection.h>
#include <sdbus-c++/IObject.h>

#include "linux/tray/tray_service.h"
#include "linux/tray/tray_state.h"

namespace qv {

// The StatusNotifierItem at "/StatusNotifierItem": its properties come from the program's
// callbacks and the tray's state, read when the host asks.
class TrayItemObject {
public:
    // Exports the item. `state` and `callbacks` outlive it; `touched` runs after every call
    // of the host that may change what the tray shows.
    TrayItemObject(sdbus::IConnection& connection, TrayState& state, const TrayCallbacks& callbacks,
                   std::function<void()> touched);

    // Tells the host which of the title, the icon and the status changed since it was last told.
    void publish();

private:
    // What the host was last given of the item's changeable values.
    struct Snapshot {
        std::string title;
        std::vector<IconPixmap> icons;
        std::string status;
    };
    Snapshot snapshot() const;
    std::string title() const;
    std::vector<IconPixmap> icons() const;

    TrayState& state_;
    const TrayCallbacks& callbacks_;
    std::function<void()> touched_;
    std::unique_ptr<sdbus::IObject> object_;
    Snapshot published_;
};

}  // namespace qv
