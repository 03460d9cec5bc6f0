#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace qv {

struct ResidentOptions {
    // The program children are started from; empty: this process's own executable.
    std::string executable;
    // How long the tray waits for a notification area at start.
    std::chrono::milliseconds tray_startup_wait{5000};
    // The language setting the program's start has read already; none: read here.
    std::optional<std::uint8_t> language_setting;
};

// The notification-area process: takes the instance lock, shows the tray icon and serves
// its commands until Quit, SIGTERM or SIGHUP. True once it has run and quit; false when
// another process holds the instance lock (nothing else was done: the caller goes on as a
// capture); an error for everything else.
Result<bool> run_resident();
Result<bool> run_resident(const ResidentOptions& options);

}  // namespace qv
