#pragma once

#include <optional>

#include "core/error.h"
#include "core/settings/settings.h"

namespace qv {

// The user's settings as this start read them, once, handed to the editor. A test run
// neither reads them nor writes them back.
struct StartSettings {
    Settings values;  // the defaults when none were read
    // Read from the user's file: the preferences changed while editing go back to it.
    bool read = false;
    std::optional<Error> unreadable;  // why the file could not be read, for the user
};

}  // namespace qv
