#pragma once

#include <cstdint>
#include <optional>

#include "core/error.h"
#include "core/settings/settings.h"

namespace qv {

// How an editor process was started: by the user, by the diagnostic run to report where a
// document is placed ("--linux-document-probe"), or as the diagnostic run itself (its
// record is `EditorApp::diagnostic`). Test runs never touch the user's settings file.
enum class RunMode : std::uint8_t { Normal, DocumentProbe, Diagnostic };

inline bool is_test_run(RunMode mode) { return mode != RunMode::Normal; }

// The user's settings as this start read them, once, handed to the editor. A test run
// neither reads them nor writes them back.
struct StartSettings {
    Settings values;  // the defaults when none were read
    // Read from the user's file: the preferences changed while editing go back to it.
    bool read = false;
    std::optional<Error> unreadable;  // why the file could not be read, for the user
};

}  // namespace qv
