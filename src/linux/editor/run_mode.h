#pragma once

#include <cstdint>

#include "core/settings/start_settings.h"

namespace qv {

// How an editor process was started: by the user, by the diagnostic run to report where a
// document is placed ("--linux-document-probe"), or as the diagnostic run itself (its
// record is `EditorApp::diagnostic`). Test runs never touch the user's settings file.
enum class RunMode : std::uint8_t { Normal, DocumentProbe, Diagnostic };

inline bool is_test_run(RunMode mode) { return mode != RunMode::Normal; }

}  // namespace qv
